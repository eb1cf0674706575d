// A pipe a test hands to the child as one of its standard streams, and the ways of waiting on it
// and reading it back that the stream tests need.
#pragma once

#include <string>

#include "support/reply.hpp"

namespace hv::test {

// Both ends of a pipe of the test, closed on destruction; the child is given `write`.
struct TestPipe {
  // A non-blocking writing end is what some supervisors and runtimes hand a program.
  enum class WriteEnd { Blocking, NonBlocking };

  int read = -1;
  int write = -1;

  explicit TestPipe(WriteEnd mode = WriteEnd::Blocking);
  ~TestPipe();
  TestPipe(const TestPipe&) = delete;
  TestPipe& operator=(const TestPipe&) = delete;

  void closeRead();
  void closeWrite();
  // Writes until not one more byte fits, so the next write of the child blocks.
  void fill() const;
  // True once the pipe holds more than half of what it can take: its writer is past any wait for
  // the service and into its output.
  bool waitUntilHalfFull(Ms timeout) const;
  // True once the pipe is full but for a page: its writer finds no room.
  bool waitUntilFull(Ms timeout) const;
  // Everything until the writer closes its end.
  std::string drain() const;
  // The same, a little at a time with a pause after each read, so the writer keeps finding the
  // pipe full.
  std::string drainSlowly() const;

 private:
  // True once the pipe holds at least `bytes`; false when `timeout` passes first.
  bool waitUntilHolding(int bytes, Ms timeout) const;
};

}  // namespace hv::test
