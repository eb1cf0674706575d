/*
 * Connects a blocking stream socket in the constructor, then sends and receives plain bytes
 * without interpreting them. The two read methods share closed_, which is set only when a receive
 * finds the end or an error, so a close goes unnoticed until something reads.
 */
#include "raw_client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace hv::test {

RawClient::RawClient(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 ||
      ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // Saved first because close() may overwrite errno. The descriptor is closed here since the
    // destructor does not run after a throwing constructor.
    const int error = errno;
    if (fd_ >= 0) ::close(fd_);
    throw std::system_error(error, std::generic_category(), "connect " + socketPath);
  }
}

RawClient::~RawClient() {
  ::close(fd_);
}

void RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The flag turns a closed peer into an EPIPE error instead of a fatal SIGPIPE.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) throw std::system_error(errno, std::generic_category(), "send");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string RawClient::readUntilQuiet(std::chrono::milliseconds idle) {
  std::string out;
  while (!closed_) {
    pollfd fd{fd_, POLLIN, 0};
    // The idle time starts afresh after each piece received.
    if (::poll(&fd, 1, static_cast<int>(idle.count())) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      closed_ = true;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string RawClient::readExactly(std::size_t count) {
  std::string out;
  while (out.size() < count) {
    // Sized to what is missing, so later bytes stay in the socket for the next read.
    std::string buffer(count - out.size(), '\0');
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n <= 0) {
      closed_ = true;
      break;
    }
    out.append(buffer, 0, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace hv::test
