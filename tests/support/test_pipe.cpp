/*
 * Wraps a pipe whose fill level a test can control and watch. The waits poll the byte count
 * without consuming anything, while the drains empty the pipe until end of file. A descriptor of
 * -1 means closed or never opened, so closing twice does nothing.
 */
#include "support/test_pipe.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace hv::test {

TestPipe::TestPipe(WriteEnd mode) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    read = fds[0];
    write = fds[1];
    if (mode == WriteEnd::NonBlocking) ::fcntl(write, F_SETFL, O_NONBLOCK);
  }
}

TestPipe::~TestPipe() {
  closeRead();
  closeWrite();
}

void TestPipe::closeRead() {
  if (read >= 0) ::close(read);
  read = -1;
}

void TestPipe::closeWrite() {
  if (write >= 0) ::close(write);
  write = -1;
}

void TestPipe::fill() const {
  ::fcntl(write, F_SETFL, O_NONBLOCK);
  const std::string chunk(4096, 'x');
  while (::write(write, chunk.data(), chunk.size()) > 0) {
  }
  // A 4096-byte write to a pipe goes in whole or not at all, so single bytes fill what is left.
  while (::write(write, chunk.data(), 1) > 0) {
  }
  // The child shares the open pipe, and must block on it.
  ::fcntl(write, F_SETFL, 0);
}

bool TestPipe::waitUntilHalfFull(Ms timeout) const {
  // With a 65536-byte pipe this waits for 32769 bytes.
  return waitUntilHolding(::fcntl(read, F_GETPIPE_SZ) / 2 + 1, timeout);
}

bool TestPipe::waitUntilFull(Ms timeout) const {
  return waitUntilHolding(::fcntl(read, F_GETPIPE_SZ) - 4096, timeout);
}

bool TestPipe::waitUntilHolding(int bytes, Ms timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int held = 0;
    if (::ioctl(read, FIONREAD, &held) == 0 && held >= bytes) return true;
    // Checked after the level, so even a zero timeout looks once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Ms(5));
  }
}

std::string TestPipe::drain() const {
  std::string text;
  char buffer[65536];
  // Read returns 0 only when no write end is open, so the test must close its own first.
  for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) != 0;) {
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  return text;
}

std::string TestPipe::drainSlowly() const {
  std::string text;
  char buffer[8192];
  for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno != EINTR) break;
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return text;
}

}  // namespace hv::test
