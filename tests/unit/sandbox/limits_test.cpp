// The stand-in's bounds without a socket: the shared byte budget, which connection makes room for
// a new one, and the --verbose line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sandbox/limits.hpp"
#include "sandbox/server.hpp"

namespace hv::sandbox {
namespace {

using Phase = ConnectionTable::Phase;

TEST(ByteBudget, SharesStayWithinTheLimitAndAreGivenBack) {
  ByteBudget budget(100);
  {
    // The shares live in an inner block so that their destructors run before the budget is read
    // again; neither is resized to zero by hand.
    ByteBudget::Share a(budget);
    ByteBudget::Share b(budget);
    EXPECT_TRUE(a.resize(60));
    EXPECT_FALSE(b.resize(41)) << "60 + 41 is over the limit";
    EXPECT_EQ(b.size(), 0u);
    EXPECT_TRUE(b.resize(40));
    EXPECT_EQ(budget.used(), 100u);
    // With b holding 40, growing a to 61 would make 101.
    EXPECT_FALSE(a.resize(61));
    EXPECT_EQ(a.size(), 60u) << "a refused growth keeps what the share had";
    // Shrinking a from 60 to 10 leaves 50 in use, so b can grow from 40 to 90 and fill the budget
    // exactly.
    EXPECT_TRUE(a.resize(10));
    EXPECT_TRUE(b.resize(90));
  }
  EXPECT_EQ(budget.used(), 0u);
}

// Being dropped is only recorded here, so the test itself has to call leave for each connection.
struct FakeConnection : ConnectionTable::Member {
  explicit FakeConnection(std::string n, Phase p) : name(std::move(n)) { phase = p; }
  void dropped() override { wasDropped = true; }
  std::string name;
  bool wasDropped = false;
};

struct RoomCase {
  std::string what;
  std::vector<Phase> open;  // in the order they were accepted
  int dropped;              // index into open, or -1 for none
  bool admitted;
};

TEST(ConnectionTable, AFullTableLetsGoOfTheOldestWaitingConnection) {
  // Every list but the first fills the table of three. Phase outranks age: in the second case the
  // reading connection at index 0 is older, yet the idle one at index 1 goes.
  const RoomCase cases[] = {
      {"room left", {Phase::kIdle}, -1, true},
      {"oldest idle", {Phase::kReading, Phase::kIdle, Phase::kIdle}, 1, true},
      {"else oldest reading", {Phase::kAnswering, Phase::kReading, Phase::kReading}, 1, true},
      {"never one being answered",
       {Phase::kAnswering, Phase::kAnswering, Phase::kAnswering},
       -1,
       false},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectionTable table(3);
    std::vector<std::unique_ptr<FakeConnection>> open;
    for (Phase phase : c.open) {
      // Held by pointer so that a connection keeps its address, which the table was given, when
      // the vector grows.
      open.push_back(std::make_unique<FakeConnection>("c" + std::to_string(open.size()), phase));
      ASSERT_TRUE(table.admit(*open.back()));
    }
    FakeConnection fresh("new", Phase::kIdle);
    EXPECT_EQ(table.admit(fresh), c.admitted);
    for (std::size_t i = 0; i < open.size(); ++i) {
      // With dropped at -1 no index matches, so every connection must still be untouched.
      EXPECT_EQ(open[i]->wasDropped, static_cast<int>(i) == c.dropped) << open[i]->name;
    }
    EXPECT_EQ(table.size(), std::min<std::size_t>(c.open.size() + (c.admitted ? 1 : 0), 3));
    // A dropped connection leaving later changes nothing; the others leave as usual.
    for (auto& connection : open) table.leave(*connection);
    // In the last case fresh was refused, so leave must also accept a connection that was never
    // admitted.
    table.leave(fresh);
    EXPECT_EQ(table.size(), 0u);
  }
}

TEST(LogLine, CarriesTimeMethodTargetStatusAndDuration) {
  // Milliseconds since the epoch; the final 123 must appear as the fraction .123Z.
  const auto began =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(1'797'327'000'123));
  EXPECT_EQ(logLine(began, "GET", "/quarantine/api/v1/accounts?x=1", 200,
                    std::chrono::microseconds(2'500)),
            "hv-sandbox: 2026-12-15T09:30:00.123Z GET /quarantine/api/v1/accounts?x=1 -> 200 "
            "(2.5 ms)");
}

}  // namespace
}  // namespace hv::sandbox
