// Turns the first SIGINT or SIGTERM into "interrupting..." and the cancellation of the run; a
// second one ends the process the way that signal normally does.
//
// The waiting is done by a signal handler, not by a thread of its own: a second thread costs more
// to start and, above all, to end with the process than all the rest of a short run. The handler
// does only what is safe there: it writes the notice, and it marks the signal and wakes the event
// loop through a descriptor. The cancel operation itself then runs on the main flow, where a
// request waits (deliver), so the run context is only ever touched by one flow.
#pragma once

#include <functional>

namespace hv::net {

class SignalWaiter {
 public:
  // Blocks SIGINT and SIGTERM. Call first thing in main: a signal that comes before start() is
  // kept pending and handled as soon as start() has run.
  static void blockSignals();

  // Installs the handler for both signals and unblocks them; `cancel` is run by deliver() once a
  // first signal has come. Call once, on the main flow.
  static void start(std::function<void()> cancel);

  // A descriptor that becomes readable when the first signal comes, for the event loop to wake
  // on; -1 before start() (or when none could be made). It belongs to the waiter: never close it.
  static int wakeDescriptor();

  // On the main flow: runs the cancel operation given to start(), once, if a first signal has
  // come. Cheap enough to call at every turn of a wait.
  static void deliver();
};

}  // namespace hv::net
