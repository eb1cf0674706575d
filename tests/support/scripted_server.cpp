/*
 * Serves scripted replies over a Unix-domain stream socket, using one accepting thread and one
 * thread per connection. A connection thread feeds received bytes to a request reader, records
 * each request, takes the next scripted reply or the default, and plays its steps. Script,
 * recorded requests and the stop flag are shared by all connections under one mutex. Stopping must
 * reach threads blocked in two ways, so it is signalled through both a condition variable and an
 * eventfd. The public class only forwards to the implementation.
 */
#include "support/scripted_server.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/temp_files.hpp"

namespace hv::test {

class ScriptedServer::Impl {
 public:
  Impl();
  ~Impl();

  void push(Reply reply);
  void setDefault(Reply reply);
  void setCallback(std::function<void(const Request&)> callback);
  const std::string& socketPath() const { return socketPath_; }
  std::vector<Request> requests() const;
  bool waitFor(std::size_t count, Ms timeout) const;
  std::size_t connections() const;

 private:
  // Yes means the descriptor has something to report, an error or hang-up included; callers end
  // their loop or write on the other two.
  enum class Ready { Yes, Stopping, Failed };

  void acceptLoop();
  void serve(int fd, std::size_t index);
  // Records the request and plays its reply; false once the connection is to be closed.
  bool answer(int fd, Request request);
  // Whether the reply the next request takes is played before its body.
  bool nextPlaysBeforeBody() const;
  // False after a Close step, a failed write or a stop; serve() then does the actual closing.
  bool play(int fd, const std::vector<Step>& steps);
  bool writeAll(int fd, std::string_view bytes);
  Ready waitFor(int fd, short events);
  bool pause(Ms wait);

  // Must stay declared before socketPath_, which the constructor builds from it.
  TempDir dir_;
  std::string socketPath_;
  int listenFd_ = -1;
  int stopFd_ = -1;  // eventfd, readable for good once stopping

  // Guards stopping_ through workers_. It is not held while replies are played or callbacks run,
  // so a slow connection does not block the others.
  mutable std::mutex mutex_;
  // Notified for each recorded request and on stopping; the waiters check their own condition
  // again each time.
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::deque<Reply> script_;
  std::optional<Reply> defaultReply_;
  std::function<void(const Request&)> callback_;
  std::vector<Request> requests_;
  std::size_t connections_ = 0;
  // Finished threads stay here until the destructor joins them.
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

ScriptedServer::Impl::Impl() : socketPath_((dir_ / "quarantine.sock").string()) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit as well: with the 108 bytes Linux has for sun_path, 107
  // characters are the limit.
  if (socketPath_.size() >= sizeof(address.sun_path)) {
    throw std::runtime_error("socket path too long: " + socketPath_);
  }
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (listenFd_ < 0 || stopFd_ < 0 ||
      ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    // Saved first, because the close calls may overwrite errno.
    const int error = errno;
    if (listenFd_ >= 0) ::close(listenFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
    throw std::system_error(error, std::generic_category(), "listen on " + socketPath_);
  }
  // Started last, once the socket is listening, so a client can connect as soon as the constructor
  // has returned.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedServer::Impl::~Impl() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so a thread in pause() cannot check the flag and then miss the
    // notification.
    stopping_ = true;
  }
  changed_.notify_all();
  const std::uint64_t one = 1;
  // Wakes the threads blocked in poll, which the condition variable cannot reach. Nobody reads the
  // eventfd, so it stays readable for each of them.
  [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof(one));
  acceptor_.join();
  // The acceptor is gone, so no worker is added any more.
  for (auto& worker : workers_) worker.join();
  ::close(listenFd_);
  ::close(stopFd_);
}

void ScriptedServer::Impl::push(Reply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(reply));
}

void ScriptedServer::Impl::setDefault(Reply reply) {
  std::lock_guard lock(mutex_);
  defaultReply_ = std::move(reply);
}

void ScriptedServer::Impl::setCallback(std::function<void(const Request&)> callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

std::vector<Request> ScriptedServer::Impl::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ScriptedServer::Impl::waitFor(std::size_t count, Ms timeout) const {
  std::unique_lock lock(mutex_);
  // Returns at once when enough requests are already recorded, since the count covers the server's
  // whole life.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::size_t ScriptedServer::Impl::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

ScriptedServer::Impl::Ready ScriptedServer::Impl::waitFor(int fd, short events) {
  // With events 0, poll still reports hang-ups and errors on the descriptor, which is how serve()
  // waits for a client to leave.
  pollfd fds[2] = {{fd, events, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    const int rc = ::poll(fds, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return Ready::Failed;
    // Checked before the descriptor itself, so stopping wins when both are ready.
    if (fds[1].revents != 0) return Ready::Stopping;
    return Ready::Yes;
  }
}

void ScriptedServer::Impl::acceptLoop() {
  while (waitFor(listenFd_, POLLIN) == Ready::Yes) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The socket does not block, so a client that vanished after poll just leads to another wait.
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Connections are numbered from 0 in the order they are accepted; the number is stored in each
    // of their requests.
    const std::size_t index = connections_++;
    workers_.emplace_back([this, fd, index] { serve(fd, index); });
  }
}

void ScriptedServer::Impl::serve(int fd, std::size_t index) {
  RequestReader reader;
  for (bool open = true; open;) {
    // Answers every complete request already buffered before receiving more, so requests sent back
    // to back get their replies in order.
    while (open) {
      auto request = reader.next();
      if (!request) break;
      request->connection = index;
      open = answer(fd, std::move(*request));
    }
    if (!open) break;
    if (reader.error()) {
      ADD_FAILURE() << "scripted server: malformed request on connection " << index << ": "
                    << *reader.error();
      break;
    }
    if (auto head = reader.head(); head && nextPlaysBeforeBody()) {
      head->connection = index;
      answer(fd, std::move(*head));
      // Read no more, and keep the connection until the client leaves it or the server stops.
      waitFor(fd, 0);
      break;
    }
    if (waitFor(fd, POLLIN) != Ready::Yes) break;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Zero means the client closed its side; a request it left half sent is dropped without
    // failing the test.
    if (n <= 0) break;
    reader.feed({buffer, static_cast<std::size_t>(n)});
  }
  ::close(fd);
}

bool ScriptedServer::Impl::answer(int fd, Request request) {
  std::optional<Reply> reply;
  std::function<void(const Request&)> callback;
  {
    // Recording the request and taking its reply happen under one lock, so with several
    // connections the replies are handed out in the order of requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (!script_.empty()) {
      reply = std::move(script_.front());
      script_.pop_front();
    } else if (defaultReply_) {
      // Copied, not moved, so the default remains for later requests.
      reply = defaultReply_;
    }
    callback = callback_;
  }
  changed_.notify_all();
  // Runs on the connection's thread without the lock, so the callback may call back into the
  // server. The reply is already chosen by then: one pushed here serves a later request.
  if (callback) callback(request);
  if (!reply) {
    ADD_FAILURE() << "scripted server: no reply scripted for " << request.requestLine();
    // The test has failed already, but an answer keeps the client from waiting for one.
    reply = Reply::status(500, "No Reply Scripted");
  }
  return play(fd, reply->steps());
}

// Only looks at the front of the script; answer() is what removes it.
bool ScriptedServer::Impl::nextPlaysBeforeBody() const {
  std::lock_guard lock(mutex_);
  if (!script_.empty()) return script_.front().playsBeforeBody();
  return defaultReply_ && defaultReply_->playsBeforeBody();
}

bool ScriptedServer::Impl::play(int fd, const std::vector<Step>& steps) {
  for (const auto& step : steps) {
    switch (step.kind) {
      case Step::Kind::Write:
        if (!writeAll(fd, step.bytes)) return false;
        break;
      case Step::Kind::Pause:
        if (!pause(step.pause)) return false;
        break;
      case Step::Kind::Close:
        return false;
    }
  }
  return true;
}

bool ScriptedServer::Impl::writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished client into
    // an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // A client that stops reading must not keep the server from stopping.
      if (waitFor(fd, POLLOUT) != Ready::Yes) return false;
    } else {
      return false;  // the client went away; that is its right
    }
  }
  return true;
}

bool ScriptedServer::Impl::pause(Ms wait) {
  std::unique_lock lock(mutex_);
  // True when the full wait has passed, false as soon as the server stops; notifications for new
  // requests do not shorten it.
  return !changed_.wait_for(lock, wait, [&] { return stopping_; });
}

ScriptedServer::ScriptedServer() : impl_(std::make_unique<Impl>()) {}

// Delegates first, so the implementation exists and is listening before the replies are queued in
// their given order.
ScriptedServer::ScriptedServer(std::vector<Reply> replies) : ScriptedServer() {
  for (auto& reply : replies) push(std::move(reply));
}

// Defined here because destroying the unique_ptr needs the complete Impl; this is what stops and
// joins the threads.
ScriptedServer::~ScriptedServer() = default;

ScriptedServer& ScriptedServer::push(Reply reply) {
  impl_->push(std::move(reply));
  return *this;
}

ScriptedServer& ScriptedServer::setDefaultReply(Reply reply) {
  impl_->setDefault(std::move(reply));
  return *this;
}

ScriptedServer& ScriptedServer::onRequest(std::function<void(const Request&)> callback) {
  impl_->setCallback(std::move(callback));
  return *this;
}

const std::string& ScriptedServer::socketPath() const {
  return impl_->socketPath();
}

std::vector<Request> ScriptedServer::requests() const {
  return impl_->requests();
}

bool ScriptedServer::waitForRequests(std::size_t count, Ms timeout) const {
  return impl_->waitFor(count, timeout);
}

std::size_t ScriptedServer::connectionCount() const {
  return impl_->connections();
}

}  // namespace hv::test
