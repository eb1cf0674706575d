/*
 * Creates and removes the scratch files of the tests, reporting failures as std::system_error. A
 * TempDir owns its directory through path_ alone: an empty path_ means there is nothing to remove,
 * and both moves leave their source that way, so a directory is not removed twice.
 */
#include "support/temp_files.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace hv::test {
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = "/tmp/hv-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer, which then holds the real
  // name.
  if (::mkdtemp(pattern.data()) == nullptr) throwErrno("mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // Holds the old directory, which is deleted when this block ends.
    TempDir old(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempDir makeTempDir() {
  return TempDir();
}

void writeFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throwErrno("open " + path.string());
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Flushing here brings out write errors that the stream's destructor would swallow.
  if (!file.flush()) throwErrno("write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throwErrno("open " + path.string());
  std::ostringstream content;
  content << file.rdbuf();
  return std::move(content).str();
}

std::filesystem::path makeDeadSocket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The final zero must fit too: with Linux's 108-byte sun_path, 107 characters pass and 108 do
  // not.
  if (text.size() >= sizeof(address.sun_path)) {
    throw std::system_error(ENAMETOOLONG, std::generic_category(), "socket path " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throwErrno("socket");
  // Bound but never listening: the file stays behind after the close.
  const int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  // Saved because close may overwrite errno.
  const int bindErrno = errno;
  ::close(fd);
  if (rc != 0) throw std::system_error(bindErrno, std::generic_category(), "bind " + text);
  return path;
}

std::filesystem::path makeRegularFile(const std::filesystem::path& path) {
  writeFile(path, "");
  return path;
}

}  // namespace hv::test
