// Keeps descriptors 0, 1 and 2 for the standard streams, open or not.
#include "util/standard_descriptors.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace hv::util {

void reserveStandardDescriptors() {
  // One call tells which of the three are closed: those come back as invalid.
  pollfd streams[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (::poll(streams, 3, 0) <= 0) return;
  for (const pollfd& stream : streams) {
    if ((stream.revents & POLLNVAL) == 0) continue;
    // A path-only descriptor: read, write, poll and ioctl treat it as closed. The lowest free
    // number is taken, and those below this one are open by now, so it lands here.
    const int placeholder = ::open("/", O_PATH | O_CLOEXEC);
    if (placeholder >= 0 && placeholder != stream.fd) ::close(placeholder);
  }
}

}  // namespace hv::util
