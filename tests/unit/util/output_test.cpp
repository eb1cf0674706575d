// The buffered output when memory runs out: what cannot be gathered is written at once, after what
// was gathered before it, so nothing is lost or reordered.
#include "util/output.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// While set, every allocation of this test program fails.
bool failAllocations = false;

}  // namespace

void* operator new(std::size_t size) {
  if (failAllocations) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace hv::util {
namespace {

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

TEST(Output, WritesWhatItCannotGatherAtOnceAndInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string first(20, 'a');
  const std::string second(40, 'b');
  const std::string third(30, 'c');
  bool secondWritten = false;
  bool thirdWritten = false;
  {
    Output out(fds[1], "pipe");
    ASSERT_TRUE(out.write(first));
    failAllocations = true;  // the buffer cannot grow to take the second piece
    secondWritten = out.write(second).has_value();
    failAllocations = false;
    thirdWritten = out.write(third).has_value() && out.flush().has_value();
  }
  ::close(fds[1]);
  EXPECT_TRUE(secondWritten);
  EXPECT_TRUE(thirdWritten);
  EXPECT_EQ(readAll(fds[0]), first + second + third);
  ::close(fds[0]);
}

}  // namespace
}  // namespace hv::util
