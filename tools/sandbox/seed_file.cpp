// Reading a seed file: its text, bounded, or the system's reason why it cannot be read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "sandbox/state.hpp"

namespace hv::sandbox {

namespace {

Result<std::string> readFile(const std::string& path) {
  // Takes the error as an argument because a close before the call may change errno.
  auto failure = [&](int error) {
    return fail("cannot read the seed file " + path + ": " + std::strerror(error));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  struct stat info {};
  // Opening a folder read-only succeeds, so it is caught here. If fstat itself fails, reading is
  // still tried.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return failure(EISDIR);
  }
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    // A signal interrupted the read before any data came, so it is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return failure(error);
    }
    if (n == 0) break;
    // Checked before appending, on bytes actually read rather than a reported size; a file of
    // exactly kMaxSeedBytes still passes.
    if (text.size() + static_cast<std::size_t>(n) > kMaxSeedBytes) {
      ::close(fd);
      return fail("seed file " + path + " is larger than " + std::to_string(kMaxSeedBytes) +
                  " bytes");
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

Result<State> loadSeedFile(const std::string& path) {
  auto text = readFile(path);
  if (!text) return std::unexpected(text.error());
  auto state = loadState(*text);
  // Errors from readFile already name the path; those from loadState get it here.
  if (!state) return failWrap("seed file " + path + ": ", state.error());
  return state;
}

}  // namespace hv::sandbox
