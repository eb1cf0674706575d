// SIGINT and SIGTERM turned into a notice and a cancelled run.
#include "net/signal_waiter.hpp"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <exception>
#include <utility>

namespace hv::net {
namespace {

// Shared with the handler: only lock-free atomics and plain descriptors, set before it is
// installed.
std::atomic<int> signalsSeen = 0;
static_assert(std::atomic<int>::is_always_lock_free);
int wakeFd = -1;

// The main flow's alone.
std::function<void()>* pendingOnFirst = nullptr;
bool started = false;

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Both signals are blocked while it runs, so it never interrupts itself. Nothing here can block:
// the wake descriptor is non-blocking, and a full counter only means it is already readable.
extern "C" void onInterrupt(int signal) {
  const int savedErrno = errno;
  if (signalsSeen.fetch_add(1) == 0) {
    if (wakeFd >= 0) {
      const std::uint64_t one = 1;
      (void)!::write(wakeFd, &one, sizeof one);
    }
  } else {
    // The second: with the default action back, the signal raised here ends the process as soon
    // as the handler returns and unblocks it, even while the main flow is stuck in a write.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
  }
  errno = savedErrno;
}

}  // namespace

void SignalWaiter::start(std::function<void()> onFirst) {
  if (std::exchange(started, true)) return;
  // Without the descriptor a wait notices the signal only when it wakes for another reason.
  wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  pendingOnFirst = new std::function<void()>(std::move(onFirst));

  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  action.sa_mask = interruptSignals();
  // An interrupted read or write goes on where it stopped; the main flow looks at the signal
  // when it next waits, or before the exit.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A parent may have started the program with them blocked; one already pending counts as the
  // first.
  sigset_t set = interruptSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int SignalWaiter::wakeDescriptor() {
  return wakeFd;
}

void SignalWaiter::deliver() {
  if (pendingOnFirst == nullptr || signalsSeen.load() == 0) return;
  std::function<void()>* onFirst = std::exchange(pendingOnFirst, nullptr);
  try {
    if (*onFirst) (*onFirst)();
  } catch (const std::exception&) {
    // Nothing to report it to; the second signal still ends the process.
  }
  delete onFirst;
}

}  // namespace hv::net
