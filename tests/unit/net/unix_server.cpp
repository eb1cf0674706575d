/*
 * Serves scripted connections on a Unix socket from one background thread: run() accepts a client,
 * hands it to the script as a Peer and closes it before accepting the next. Requests and the
 * connection count sit behind a mutex because tests read them from their own thread. The byte
 * written to the stop pipe is never read back, so it stays readable and ends each poll in turn, in
 * the loop and in a Peer.
 */
#include "unix_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace hv::net::test {

std::string answer(std::string_view statusLine, std::string_view body,
                   std::string_view headerLines) {
  std::string out(statusLine);
  out.append("\r\nContent-Length: ").append(std::to_string(body.size())).append("\r\n");
  // Extra header lines must each bring their own \r\n; the one appended after them is the blank
  // line that ends the headers.
  out.append(headerLines).append("\r\n").append(body);
  return out;
}

bool Peer::waitReadable(int timeoutMs) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {server_.stopPipe_[0], POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) <= 0) return false;
  // Stopping wins even when client data is waiting too. A hang-up also gives true, and the
  // caller's read then returns 0.
  return (fds[1].revents & POLLIN) == 0;
}

std::optional<std::string> Peer::readRequest() {
  for (;;) {
    if (auto request = reader_.next()) {
      server_.record(request->raw);
      return std::move(request->raw);
    }
    if (reader_.error() || !waitReadable(-1)) return std::nullopt;
    char buffer[65536];
    ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    reader_.feed({buffer, static_cast<std::size_t>(got)});
  }
}

bool Peer::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed client into an error instead of a SIGPIPE that would
    // end the test process.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void Peer::shutdownWrite() {
  ::shutdown(fd_, SHUT_WR);
}

void Peer::waitForClose() {
  char buffer[4096];
  while (waitReadable(-1) && ::read(fd_, buffer, sizeof buffer) > 0) {
  }
}

void Peer::pause(int milliseconds) {
  pollfd stop{server_.stopPipe_[0], POLLIN, 0};
  ::poll(&stop, 1, milliseconds);
}

UnixServer::UnixServer(Script script, bool accepting)
    : script_(std::move(script)), path_((dir_ / "s.sock").string()) {
  if (::pipe(stopPipe_) != 0) throw std::runtime_error("pipe failed");
  listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, accepting ? 16 : 0) != 0) {
    throw std::runtime_error("cannot listen on " + path_);
  }
  if (accepting) thread_ = std::thread([this] { run(); });
}

UnixServer::~UnixServer() {
  // A full pipe already wakes the loop, so a failed write changes nothing.
  [[maybe_unused]] const ssize_t woken = ::write(stopPipe_[1], "x", 1);
  // Joined before the descriptors are closed, since the thread still polls them until it sees the
  // byte.
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void UnixServer::run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    int index = 0;
    {
      // Released before the script runs, because record() takes the same mutex and would deadlock.
      std::lock_guard lock(mutex_);
      index = connections_++;
    }
    Peer peer(*this, fd, index);
    script_(peer);
    ::close(fd);
  }
}

void UnixServer::record(std::string request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

std::vector<std::string> UnixServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int UnixServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

}  // namespace hv::net::test
