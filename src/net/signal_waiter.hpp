// Turns the first SIGINT or SIGTERM into a call on the main flow (the root hook's: the notice and
// the cancellation of the run); a second one ends the process the way that signal normally does.
//
// The waiting is done by a signal handler, not by a thread of its own: a second thread costs more
// to start and, above all, to end with the process than all the rest of a short run. The handler
// only records the signal and wakes the event loop through a descriptor; it never writes to an
// output, so it cannot block behind a full pipe or a stopped terminal, and a second signal always
// gets through. What the first signal causes runs on the main flow (deliver), at the points where
// it waits and once more before the exit, never in the middle of an answer's output.
#pragma once

#include <functional>

namespace hv::net {

class SignalWaiter {
 public:
  // Installs the handler for both signals; until then they keep their default action, so a
  // signal that comes before ends the process at once. `onFirst` is run by deliver() once a first
  // signal has come. Call once, on the main flow.
  static void start(std::function<void()> onFirst);

  // A descriptor that becomes readable when the first signal comes, for the event loop to wake
  // on; -1 before start() (or when none could be made). It belongs to the waiter: never close it
  // or read it.
  static int wakeDescriptor();

  // On the main flow, at a point between outputs: runs the operation given to start(), once, if a
  // first signal has come. Cheap enough to call at every turn of a wait.
  static void deliver();
};

}  // namespace hv::net
