#include "net/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/http_client.hpp"

namespace hv::net {
namespace {

using namespace std::chrono_literals;
using Clock = Context::Clock;

std::string errText(const Context& context) {
  auto err = context.err();
  return err ? err->text : "<none>";
}

TEST(Context, BackgroundIsNeverDone) {
  auto background = Context::background();
  background->cancel();
  EXPECT_EQ(errText(*background), "<none>");
  EXPECT_FALSE(background->deadline());
  EXPECT_EQ(background->client(ClientCtxKey{""}), nullptr);
}

TEST(Context, CarriesTheClientUnderItsKey) {
  auto client = std::make_shared<HttpClient>("/nowhere");
  auto withClient = Context::withValue(Context::background(), ClientCtxKey{""}, client);
  auto run = Context::withDeadline(withClient, Clock::now() + 1h);
  EXPECT_EQ(run->client(ClientCtxKey{""}), client);
  EXPECT_EQ(run->client(ClientCtxKey{"other"}), nullptr);
}

TEST(Context, ReportsCancellationAndDeadline) {
  auto run = Context::withDeadline(Context::background(), Clock::now() + 1h);
  EXPECT_EQ(errText(*run), "<none>");
  run->cancel();
  run->cancel();
  EXPECT_EQ(errText(*run), "context canceled");

  auto expired = Context::withDeadline(Context::background(), Clock::now() - 1ms);
  EXPECT_EQ(errText(*expired), "context deadline exceeded");
  expired->cancel();  // the deadline came first and stays the reason
  EXPECT_EQ(errText(*expired), "context deadline exceeded");
}

TEST(Context, ChildFollowsItsParent) {
  auto parent = Context::withDeadline(Context::background(), Clock::now() + 1h);
  auto value = Context::withValue(parent, ClientCtxKey{""}, nullptr);
  auto child = Context::withDeadline(value, Clock::now() + 2h);
  EXPECT_EQ(child->deadline(), parent->deadline());  // the earlier of the two
  EXPECT_EQ(value->deadline(), parent->deadline());

  bool woken = false;
  auto registration = child->onCancel([&] { woken = true; });
  parent->cancel();
  EXPECT_TRUE(woken);
  EXPECT_EQ(errText(*child), "context canceled");
  EXPECT_EQ(errText(*value), "context canceled");

  child->cancel();  // a child's cancellation never reaches up
  auto other = Context::withDeadline(Context::background(), Clock::now() + 1h);
  auto otherChild = Context::withDeadline(other, Clock::now() + 1h);
  otherChild->cancel();
  EXPECT_EQ(errText(*other), "<none>");
}

TEST(Context, RegistrationsEndWithTheirHandle) {
  auto run = Context::withDeadline(Context::background(), Clock::now() + 1h);
  int calls = 0;
  auto kept = run->onCancel([&] { ++calls; });
  run->onCancel([&] { calls += 100; }).reset();
  run->cancel();
  run->cancel();
  EXPECT_EQ(calls, 1);

  bool immediate = false;
  auto late = run->onCancel([&] { immediate = true; });
  EXPECT_TRUE(immediate);
}

TEST(Context, CancelFromAnotherThreadWakesTheWaiter) {
  auto run = Context::withDeadline(Context::background(), Clock::now() + 1h);
  std::atomic<std::thread::id> caller;
  std::atomic<bool> woken = false;
  auto registration = run->onCancel([&] {
    caller = std::this_thread::get_id();
    woken = true;
  });
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    run->cancel();
  });
  auto until = Clock::now() + 10s;
  while (!woken && Clock::now() < until) std::this_thread::sleep_for(1ms);
  auto cancellerId = canceller.get_id();
  canceller.join();
  EXPECT_TRUE(woken);
  EXPECT_EQ(caller.load(), cancellerId);
  EXPECT_EQ(errText(*run), "context canceled");
}

}  // namespace
}  // namespace hv::net
