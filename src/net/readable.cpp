// Waiting for standard input under the run context.
#include "net/readable.hpp"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "net/signal_waiter.hpp"

namespace hv::net {
namespace {

// Until the context's deadline, rounded up so the wait never ends just before it; -1: no limit.
int pollTimeout(const RunContext* context) {
  if (context == nullptr || context->deadline == RunContext::Clock::time_point::max()) return -1;
  const auto left = context->deadline - RunContext::Clock::now();
  if (left <= RunContext::Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

Result<> waitReadable(int fd, const std::shared_ptr<const RunContext>& context) {
  int wake = SignalWaiter::wakeDescriptor();
  for (;;) {
    SignalWaiter::deliver();
    if (context) {
      if (auto err = context->err()) return std::unexpected(*err);
    }
    pollfd fds[] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, pollTimeout(context.get()));
    if (ready < 0 && errno != EINTR) return {};  // left to the read to report
    if (fds[0].revents != 0) return {};
    // The wake descriptor stays readable once a signal came: it has done its work once delivered.
    if (fds[1].revents != 0) wake = -1;
  }
}

}  // namespace hv::net
