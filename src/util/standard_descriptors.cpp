#include "util/standard_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace hv::util {

void reserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // A path-only descriptor: read, write, poll and ioctl treat it as closed. The lowest free
    // number is taken, and those below `fd` are open by now, so it lands on `fd`.
    const int placeholder = ::open("/", O_PATH | O_CLOEXEC);
    if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
  }
}

}  // namespace hv::util
