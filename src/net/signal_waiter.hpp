// Turns the first SIGINT or SIGTERM into the cancellation of the run, on a thread of its own; a
// second one ends the process the way that signal normally does.
#pragma once

#include <functional>

namespace hv::net {

class SignalWaiter {
 public:
  // Blocks SIGINT and SIGTERM in the calling thread and every thread started after it. Call first
  // thing in main, before any thread exists, so only the waiter ever receives them.
  static void blockSignals();

  // Starts the detached waiter: on the first signal it writes "interrupting...\n" to standard
  // output and calls `cancel`; on a second one it restores that signal's default action and raises
  // it. Failure to start a thread is ignored: the run then simply cannot be interrupted early.
  static void start(std::function<void()> cancel);
};

}  // namespace hv::net
