// PostgreSQL alone: passwords never shown, a server restarted under an open
// store, claims shared between collectors, and punches two collectors store
// at once read in commit order.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "collector/store/postgres_session.h"
#include "collector/store/store.h"
#include "tests/collector/store/store_testing.h"
#include "tests/collector/collector_process.h"
#include "tests/support/postgres_server.h"

namespace tallygate::collector {
namespace {

using tallygate::testing::PostgresServer;
using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The error `call` throws, or a failure.
template <class Call>
std::string ErrorOf(Call&& call) {
  try {
    call();
  } catch (const StoreError& error) {
    return error.what();
  }
  ADD_FAILURE() << "no StoreError";
  return {};
}

TEST(WithoutPasswordTest, HidesThePasswordInEveryForm) {
  const struct {
    std::string database, shown;
  } cases[] = {
      {"postgresql://carol:pw@db.example/pay", "postgresql://carol:***@db.example/pay"},
      {"postgres://carol:p@ss/w@db:5433/pay", "postgres://carol:***@db:5433/pay"},
      {"postgresql://carol@db/pay?password=pw&sslmode=require",
       "postgresql://carol@db/pay?password=***&sslmode=require"},
      {"postgresql://db:5432/pay", "postgresql://db:5432/pay"},
      {"host=db password=pw user=carol", "host=db password=*** user=carol"},
      {"host=db  password = 'p w\\'s' dbname=pay", "host=db  password = *** dbname=pay"},
      {"dbname='postgresql://carol:pw@db/pay'", "dbname='postgresql://carol:***@db/pay'"},
      {"sqlite:/var/lib/pass=word.db", "sqlite:/var/lib/pass=word.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutPassword(c.database), c.shown) << c.database;
}

class PostgresStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PostgresServer::Programs().empty()) {
      GTEST_SKIP() << "no PostgreSQL server programs in /usr/lib/postgresql/*/bin"
                      " (Debian package postgresql)";
    }
    server_ = std::make_unique<PostgresServer>();
  }

  std::unique_ptr<Store> OpenWithTerminal() {
    auto store = OpenStore(server_->Uri());
    store->SaveTerminal({"gate-1", "tcp://192.0.2.1:1001", 1, "UTC"});
    return store;
  }

  std::unique_ptr<PostgresServer> server_;
};

TEST_F(PostgresStoreTest, AWrongPasswordIsExplainedWithoutShowingIt) {
  server_->Psql("CREATE ROLE carol LOGIN PASSWORD 'right-one';"
                " GRANT CREATE ON SCHEMA public TO carol");
  const std::string folder = server_->socket_folder().string();
  const std::string port = std::to_string(server_->port());
  const std::string databases[] = {
      server_->Uri("carol", "Wr0ng-secret"),
      "postgresql://carol@/postgres?host=" + folder + "&port=" + port + "&password=Wr0ng-secret",
      "host=" + folder + " port=" + port + " user=carol password='Wr0ng-secret' dbname=postgres",
  };
  for (const std::string& database : databases) {
    const std::string error = ErrorOf([&] { OpenStore(database); });
    EXPECT_TRUE(Contains(error, "password authentication failed")) << error;
    EXPECT_TRUE(Contains(error, "***")) << error;
    EXPECT_FALSE(Contains(error, "Wr0ng-secret")) << error;
  }
  EXPECT_NO_THROW(OpenStore(server_->Uri("carol", "right-one"))->Check());
}

TEST_F(PostgresStoreTest, AStoreOutlivesARestartOfTheServer) {
  auto store = OpenWithTerminal();
  ASSERT_TRUE(store->ClaimTerminal("gate-1"));
  const int64_t collection = store->BeginCollection(CollectionOf("gate-1"));
  store->StorePage("gate-1", collection, Page(0, 2), MarkAfter(MakePunch(1)));

  server_->Restart();
  // Found broken before the call: made again, claim and all.
  EXPECT_EQ(store->LoadMark("gate-1"), MarkAfter(MakePunch(1)));
  EXPECT_EQ(store->StorePage("gate-1", collection, Page(2, 2), MarkAfter(MakePunch(3))), 2);

  server_->Stop();
  for (int call = 0; call < 2; ++call) {  // each call tries again, and says why it fails
    const std::string error = ErrorOf([&] { store->LoadMark("gate-1"); });
    EXPECT_TRUE(Contains(error, "reading the mark of gate-1: the connection was lost")) << error;
  }
  server_->Start();
  EXPECT_EQ(store->StorePage("gate-1", collection, Page(4, 1), MarkAfter(MakePunch(4))), 1);
  EXPECT_EQ(CountPunches(*store), 5);
}

TEST_F(PostgresStoreTest, ATerminalIsPolledByOneCollector) {
  auto first = OpenWithTerminal();
  auto second = OpenStore(server_->Uri());
  EXPECT_TRUE(first->ClaimTerminal("gate-1"));
  EXPECT_TRUE(first->ClaimTerminal("gate-1"));  // again: still its own
  EXPECT_FALSE(second->ClaimTerminal("gate-1"));
  EXPECT_TRUE(second->ClaimTerminal("gate-2"));
  const int64_t collection = first->BeginCollection(CollectionOf("gate-1"));
  EXPECT_TRUE(Contains(ErrorOf([&] { second->StorePage("gate-1", collection, Page(0, 1), {}); }),
                       "the terminal is not claimed by this collector"));

  // Both lose their sessions; the second asks first and wins the terminal.
  server_->Restart();
  EXPECT_TRUE(second->ClaimTerminal("gate-1"));
  EXPECT_TRUE(Contains(ErrorOf([&] { first->StorePage("gate-1", collection, Page(0, 1), {}); }),
                       "another collector claimed the terminal"));
  EXPECT_FALSE(first->ClaimTerminal("gate-1"));
  EXPECT_EQ(CountPunches(*first), 0);
}

// Collectors that join see who of their fleet holds each terminal; a
// process outside it (another fleet, one that never joined) holds its
// terminals outside the share; a claim given up may be taken; a collector
// whose session ends leaves the share, and one whose connection is made
// again is back in it with its claims.
TEST_F(PostgresStoreTest, CollectorsSeeWhoHoldsEachTerminalAndWhoIsAlive) {
  const std::vector<std::string> terminals = {"gate-1", "gate-2", "gate-3", "gate-4"};
  auto a = OpenWithTerminal();
  auto b = OpenStore(server_->Uri());
  auto elsewhere = OpenStore(server_->Uri());
  auto unnamed = OpenStore(server_->Uri());
  ASSERT_TRUE(a->JoinCollectors("host-a:1", "fleet"));
  ASSERT_TRUE(b->JoinCollectors("host-b:2", "fleet"));
  ASSERT_TRUE(elsewhere->JoinCollectors("host-c:3", "another fleet"));
  ASSERT_TRUE(a->ClaimTerminal("gate-1"));
  ASSERT_TRUE(b->ClaimTerminal("gate-2"));
  ASSERT_TRUE(elsewhere->ClaimTerminal("gate-3"));
  ASSERT_TRUE(unnamed->ClaimTerminal("gate-4"));
  const std::string id_a = a->Claims({}).me, id_b = b->Claims({}).me;
  ASSERT_NE(id_a, id_b);
  using Holders = std::map<std::string, std::string>;
  CollectorClaims seen = a->Claims(terminals);
  EXPECT_EQ(std::set<std::string>(seen.collectors.begin(), seen.collectors.end()),
            (std::set<std::string>{id_a, id_b}));
  EXPECT_EQ(seen.holders,
            (Holders{{"gate-1", id_a}, {"gate-2", id_b}, {"gate-3", ""}, {"gate-4", ""}}));
  for (const std::string& terminal : terminals) {
    a->SaveTerminal({terminal, "tcp://192.0.2.1:1001", 1, "UTC"});
  }
  std::map<std::string, std::optional<std::string>> shown;
  for (const TerminalState& state : unnamed->States()) shown[state.info.name] = state.polled_by;
  EXPECT_EQ(shown, (std::map<std::string, std::optional<std::string>>{
                       {"gate-1", "host-a:1"}, {"gate-2", "host-b:2"}, {"gate-3", "host-c:3"},
                       {"gate-4", ""}}));

  a->ReleaseTerminal("gate-1");
  EXPECT_TRUE(b->ClaimTerminal("gate-1"));
  EXPECT_TRUE(Contains(ErrorOf([&] { a->StorePage("gate-1", 1, Page(0, 1), {}); }),
                       "not claimed by this collector"));
  b.reset();  // its session ends a moment later
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return (seen = a->Claims(terminals)).collectors.size() == 1; }, 10s));
  EXPECT_EQ(seen.collectors, std::vector<std::string>{id_a});
  EXPECT_EQ(seen.holders, (Holders{{"gate-3", ""}, {"gate-4", ""}}));

  ASSERT_TRUE(a->ClaimTerminal("gate-2"));
  server_->Restart();
  // The first back takes away the rows of the others, whose locks went with
  // their sessions; each writes its own again, and takes its claims again,
  // as it comes back.
  elsewhere->Check();
  a->Check();
  shown.clear();
  for (const TerminalState& state : unnamed->States()) shown[state.info.name] = state.polled_by;
  EXPECT_EQ(shown, (std::map<std::string, std::optional<std::string>>{
                       {"gate-1", std::nullopt}, {"gate-2", "host-a:1"}, {"gate-3", "host-c:3"},
                       {"gate-4", ""}}));
}

// Gate-1's page draws its ids first but is held before it commits (its
// terminal's row is locked beside it); another collector stores gate-2's
// page meanwhile. A reader going on from the last id it saw, as a sink and
// the live feed do, must still get every punch once.
TEST_F(PostgresStoreTest, PunchesStoredAtOnceByTwoCollectorsAreReadInCommitOrder) {
  auto first = OpenWithTerminal();
  auto second = OpenStore(server_->Uri());
  second->SaveTerminal({"gate-2", "tcp://192.0.2.1:1002", 1, "UTC"});
  ASSERT_TRUE(first->ClaimTerminal("gate-1"));
  ASSERT_TRUE(second->ClaimTerminal("gate-2"));
  const int64_t first_collection = first->BeginCollection(CollectionOf("gate-1"));
  const int64_t second_collection = second->BeginCollection(CollectionOf("gate-2"));
  auto reader = OpenStore(server_->Uri());

  PostgresSession holder(server_->Uri());
  holder.Begin();
  holder.Exec("SELECT 1 FROM terminals WHERE name = 'gate-1' FOR UPDATE");
  std::thread held([&] {
    first->StorePage("gate-1", first_collection, Page(0, 3), MarkAfter(MakePunch(2)));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::thread other([&] {
    second->StorePage("gate-2", second_collection, Page(10, 3), MarkAfter(MakePunch(12)));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::multiset<int64_t> seen;
  int64_t position = 0;
  const auto read_on = [&] {
    for (const PunchRow& row : reader->PunchesAfter(position, 100)) {
      seen.insert(row.id);
      position = row.id;
    }
  };
  read_on();
  holder.ExecScript("ROLLBACK");
  held.join();
  other.join();
  read_on();

  std::multiset<int64_t> stored;
  for (const PunchRow& row : reader->PunchesAfter(0, 100)) stored.insert(row.id);
  EXPECT_EQ(stored.size(), 6u);
  EXPECT_EQ(seen, stored);
}

}  // namespace
}  // namespace tallygate::collector
