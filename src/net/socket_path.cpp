// Which socket a run uses, and whether it is there.
#include "net/socket_path.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace hv::net {

std::optional<std::string> socketPathFromEnv() {
  const char* value = std::getenv(std::string(kSocketPathEnv).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

Result<void> checkSocketPath(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 && errno == ENOENT) {
    return fail("stat " + path + ": no such file or directory");
  }
  return {};
}

}  // namespace hv::net
