#include "net/signal_waiter.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace hv::net {
namespace {

using namespace std::chrono_literals;

enum ChildExit {
  kNeverWoken = 3,
  kRunTooEarly = 4,
  kRunNotOnce = 5,
  kSurvivedSignal = 6,
};

struct Case {
  int first;
  int second;
  bool firstBeforeStart;  // then the first keeps its default action and ends the process
};

// In the child: start the waiter, signal itself once, wait for the wake descriptor, hand the
// signal over, then signal again, which must end it. The handler itself writes nothing: whatever
// the first signal causes runs in deliver().
[[noreturn]] void runChild(int outputFd, const Case& test) {
  ::dup2(outputFd, STDOUT_FILENO);
  static int run = 0;
  if (test.firstBeforeStart) {
    ::kill(::getpid(), test.first);
    std::this_thread::sleep_for(5s);
    ::_exit(kSurvivedSignal);
  }
  SignalWaiter::start([] { ++run; });
  ::kill(::getpid(), test.first);
  pollfd wake{SignalWaiter::wakeDescriptor(), POLLIN, 0};
  if (::poll(&wake, 1, 5000) != 1) ::_exit(kNeverWoken);
  if (run != 0) ::_exit(kRunTooEarly);
  SignalWaiter::deliver();
  SignalWaiter::deliver();
  if (run != 1) ::_exit(kRunNotOnce);
  ::kill(::getpid(), test.second);
  std::this_thread::sleep_for(5s);
  ::_exit(kSurvivedSignal);
}

class SignalWaiterTest : public testing::TestWithParam<Case> {};

TEST_P(SignalWaiterTest, FirstSignalIsHandedOverSecondEndsTheProcess) {
  const Case& test = GetParam();
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(output[0]);
    runChild(output[1], test);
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

  EXPECT_EQ(printed, "");
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), test.firstBeforeStart ? test.first : test.second);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWaiterTest,
                         testing::Values(Case{SIGINT, SIGINT, false}, Case{SIGTERM, SIGINT, false},
                                         Case{SIGINT, SIGTERM, false},
                                         Case{SIGTERM, SIGINT, true}));

}  // namespace
}  // namespace hv::net
