// A listening, non-blocking Unix socket in a fresh temporary directory, for the targets whose
// server answers the client; both are removed when it goes.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fail_check.hpp"

namespace hv::fuzz {

class ListeningSocket {
 public:
  // The directory is /tmp/<prefix>-XXXXXX.
  explicit ListeningSocket(const std::string& prefix) {
    std::string dir = "/tmp/" + prefix + "-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) failCheck("mkdtemp", dir);
    dir_ = dir;
    path_ = dir_ + "/s";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0) {
      failCheck("bind or listen", path_);
    }
  }
  ~ListeningSocket() {
    ::close(fd_);
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace hv::fuzz
