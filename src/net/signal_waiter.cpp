#include "net/signal_waiter.hpp"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

namespace hv::net {
namespace {

// Shared with the handler: only lock-free atomics and plain descriptors, set before it is
// installed.
std::atomic<int> signalsSeen = 0;
static_assert(std::atomic<int>::is_always_lock_free);
int wakeFd = -1;

// The main flow's alone.
std::function<void()>* pendingCancel = nullptr;
bool started = false;

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Both signals are blocked while it runs, so it never interrupts itself.
extern "C" void onInterrupt(int signal) {
  const int savedErrno = errno;
  if (signalsSeen.fetch_add(1) == 0) {
    writeAll(STDOUT_FILENO, "interrupting...\n");
    if (wakeFd >= 0) {
      const std::uint64_t one = 1;
      (void)!::write(wakeFd, &one, sizeof one);
    }
  } else {
    // The second: with the default action back, the signal raised here ends the process as soon
    // as the handler returns and unblocks it.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
  }
  errno = savedErrno;
}

}  // namespace

void SignalWaiter::blockSignals() {
  sigset_t set = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SignalWaiter::start(std::function<void()> cancel) {
  if (std::exchange(started, true)) return;
  // Without the descriptor a wait notices the signal only when it wakes for another reason.
  wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  pendingCancel = new std::function<void()>(std::move(cancel));

  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  action.sa_mask = interruptSignals();
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  sigset_t set = interruptSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int SignalWaiter::wakeDescriptor() {
  return wakeFd;
}

void SignalWaiter::deliver() {
  if (pendingCancel == nullptr || signalsSeen.load() == 0) return;
  std::function<void()>* cancel = std::exchange(pendingCancel, nullptr);
  try {
    if (*cancel) (*cancel)();
  } catch (const std::exception&) {
    // Nothing to report it to; the second signal still ends the process.
  }
  delete cancel;
}

}  // namespace hv::net
