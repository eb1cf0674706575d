#include "net/signal_waiter.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <string_view>
#include <thread>

namespace hv::net {
namespace {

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

int nextSignal(const sigset_t& set) {
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

void waitForSignals(const std::function<void()>& cancel) {
  sigset_t set = interruptSignals();
  nextSignal(set);
  writeAll(STDOUT_FILENO, "interrupting...\n");
  try {
    if (cancel) cancel();
  } catch (const std::exception&) {
    // Nothing can be reported from here; the second signal still ends the process.
  }

  int second = nextSignal(set);
  std::signal(second, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, second);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(second);
}

}  // namespace

void SignalWaiter::blockSignals() {
  sigset_t set = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SignalWaiter::start(std::function<void()> cancel) {
  try {
    std::thread([cancel = std::move(cancel)] { waitForSignals(cancel); }).detach();
  } catch (const std::exception&) {
  }
}

}  // namespace hv::net
