// A webhook URL with credentials, as `deliver status` (text and JSON) and
// the dashboard's page show it: masked, never the secrets themselves.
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

}  // namespace
}  // namespace tallygate::collector
