// A webhook URL with credentials, as `deliver status` (text and JSON) and
// the dashboard's page show it: masked, never the secrets themselves; and
// the punches an HR system refused, on the page in both languages and in
// /metrics.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "collector/config/config.h"
#include "tests/collector/collector_process.h"
#include "tests/collector/web/dashboard_fixture.h"

namespace tallygate::collector {
namespace {

using namespace std::chrono_literals;

class SinkViewsTest : public web::DashboardServerTest {};

TEST_F(SinkViewsTest, NeitherDeliverStatusNorTheDashboardShowsAUrlsCredentials) {
  const std::string config = (dir_ / "c.toml").string();
  std::ofstream(config) << "database = \"" << database_
                        << "\"\n[[deliver]]\nname = \"payroll\"\nkind = \"webhook\"\n"
                           "url = \"https://ann:Pa55-user@hr.example.com/hook?key=K3y-query\"\n";
  std::vector<std::string> shown;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"deliver", "status"}, {"deliver", "status", "--json"}}) {
    testing::Collector program(config, words, (dir_ / "status.log").string());
    EXPECT_EQ(program.WaitForExit(30s), 0) << program.Log();
    shown.push_back(program.Log());
  }
  Serve();
  server_->Attach(std::make_shared<CollectorConfig>(LoadConfig(config)),
                  [](const std::string&) { return true; });
  const auto page = Get("/terminals");
  ASSERT_TRUE(page);
  shown.push_back(page->body);
  for (const std::string& text : shown) {
    EXPECT_NE(text.find("https://***@hr.example.com/hook?key=***"), std::string::npos) << text;
    EXPECT_EQ(text.find("Pa55-user"), std::string::npos) << text;
    EXPECT_EQ(text.find("K3y-query"), std::string::npos) << text;
  }
}

TEST_F(SinkViewsTest, RefusedPunchesAreOnThePageInBothLanguagesAndInMetrics) {
  std::ofstream(dir_ / "key") << "k\n";
  const std::string config = (dir_ / "c.toml").string();
  std::ofstream(config) << "database = \"" << database_
                        << "\"\n[[deliver]]\nname = \"erp\"\nkind = \"erpnext\"\n"
                           "url = \"https://erp.example.com\"\napi_key_file = \""
                        << (dir_ / "key").string() << "\"\napi_secret_file = \""
                        << (dir_ / "key").string() << "\"\n";
  {
    const std::unique_ptr<Store> store = OpenStore(database_);
    const std::vector<PunchRow> rows = store->PunchesAfter(0, 10);
    store->KeepRefusals("erp", {{rows[0].id, "HTTP 417: No Employee <b>found</b>", UtcTime{}, false},
                                {rows[2].id, "HTTP 417: left", UtcTime{}, false}});
  }
  Serve();
  server_->Attach(std::make_shared<CollectorConfig>(LoadConfig(config)),
                  [](const std::string&) { return true; });
  const auto english = Get("/terminals");
  const auto chinese = Get("/terminals", {{"Accept-Language", "zh-CN"}});
  ASSERT_TRUE(english && chinese);
  EXPECT_NE(english->body.find("erp: 2 punches refused by the HR system"), std::string::npos)
      << english->body;
  EXPECT_NE(chinese->body.find("erp：2 条打卡被人事系统拒绝"), std::string::npos) << chinese->body;
  for (const std::string& body : {english->body, chinese->body}) {
    EXPECT_NE(body.find("No Employee &lt;b&gt;found&lt;/b&gt;"), std::string::npos)
        << "the HR system's answer, escaped";
    EXPECT_NE(body.find("1234567"), std::string::npos) << "the refused punch's card";
  }
  const auto metrics = Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("tallygate_delivery_refused{sink=\"erp\"} 2"), std::string::npos)
      << metrics->body;
}

}  // namespace
}  // namespace tallygate::collector
