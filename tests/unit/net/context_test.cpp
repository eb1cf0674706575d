#include "net/context.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace hv::net {
namespace {

using namespace std::chrono_literals;
using Clock = RunContext::Clock;

std::string errText(const RunContext& context) {
  auto err = context.err();
  return err ? err->text : "<none>";
}

TEST(RunContext, WithoutADeadlineEndsOnlyWhenCancelled) {
  RunContext run;
  EXPECT_EQ(errText(run), "<none>");
  run.cancel();
  EXPECT_EQ(errText(run), "context canceled");
}

TEST(RunContext, TheFirstReasonStays) {
  RunContext run{nullptr, Clock::now() + 20ms, std::nullopt};
  EXPECT_EQ(errText(run), "<none>");
  run.cancel();
  run.cancel();
  EXPECT_EQ(errText(run), "context canceled");
  std::this_thread::sleep_for(30ms);  // the cancel came first and stays the reason
  EXPECT_EQ(errText(run), "context canceled");

  RunContext expired{nullptr, Clock::now() - 1ms, std::nullopt};
  EXPECT_EQ(errText(expired), "context deadline exceeded");
  expired.cancel();  // the deadline came first and stays the reason
  EXPECT_EQ(errText(expired), "context deadline exceeded");
  expired.deadline = Clock::now() + 1h;  // moved back: the cancel, made since, ends it
  EXPECT_EQ(errText(expired), "context canceled");
}

}  // namespace
}  // namespace hv::net
