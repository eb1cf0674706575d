#include "net/signal_waiter.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace hv::net {
namespace {

using namespace std::chrono_literals;

enum ChildExit { kCancelNeverCalled = 3, kSurvivedSecondSignal = 4 };

// In the child: block, start the waiter, signal itself once, wait for the cancellation, then
// signal again, which must end it.
[[noreturn]] void runChild(int outputFd, int first, int second) {
  ::dup2(outputFd, STDOUT_FILENO);
  SignalWaiter::blockSignals();
  static std::atomic<bool> cancelled = false;
  SignalWaiter::start([] { cancelled = true; });
  ::kill(::getpid(), first);
  auto until = std::chrono::steady_clock::now() + 5s;
  while (!cancelled && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  if (!cancelled) ::_exit(kCancelNeverCalled);
  ::kill(::getpid(), second);
  std::this_thread::sleep_for(5s);
  ::_exit(kSurvivedSecondSignal);
}

class SignalWaiterTest : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(SignalWaiterTest, FirstSignalCancelsSecondEndsTheProcess) {
  auto [first, second] = GetParam();
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(output[0]);
    runChild(output[1], first, second);
  }
  ::close(output[1]);
  std::string printed;
  char buffer[256];
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) {
    printed.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(output[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  EXPECT_EQ(printed, "interrupting...\n");
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), second);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWaiterTest,
                         testing::Values(std::pair{SIGINT, SIGINT}, std::pair{SIGTERM, SIGINT},
                                         std::pair{SIGINT, SIGTERM}));

}  // namespace
}  // namespace hv::net
