// The stand-in service's transport: HTTP/1.1 over a Unix-domain socket, keep-alive.
#include "sandbox/server.hpp"

#include <fcntl.h>
#include <grp.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "sandbox/request_parser.hpp"

namespace hv::sandbox {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::local::stream_protocol;
using Clock = std::chrono::steady_clock;
using Phase = ConnectionTable::Phase;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

std::string systemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

bool fitsSocketAddress(const std::string& path) {
  return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path);
}

// What all connections of one server share.
struct Shared {
  Service& service;
  const ServerOptions& options;
  ConnectionTable table;
  ByteBudget budget;   // request bytes
  ByteBudget answers;  // answer bytes
};

// One accepted connection: its socket, the timer that bounds what it is doing now, and why it was
// cut short, if it was.
class Connection : public ConnectionTable::Member {
 public:
  Connection(stream_protocol::socket s, Shared& sh)
      : socket(std::move(s)), timer(socket.get_executor()), shared(sh) {}
  ~Connection() override { shared.table.leave(*this); }

  // Starts the next phase, which may last `limit`.
  void enter(Phase next, std::chrono::milliseconds limit) {
    phase = next;
    timer.expires_after(limit);
  }
  bool cutShort() const { return timedOut || wasDropped; }

  stream_protocol::socket socket;
  asio::steady_timer timer;
  Shared& shared;
  bool timedOut = false;
  bool wasDropped = false;

 protected:
  void dropped() override {
    wasDropped = true;
    boost::system::error_code ignored;
    socket.cancel(ignored);
  }
};

// Cancels what the connection waits for once its phase has run out of time.
asio::awaitable<void> watchdog(std::shared_ptr<Connection> c) {
  while (c->socket.is_open()) {
    co_await c->timer.async_wait(kTuple);
    if (!c->socket.is_open()) break;
    if (c->timer.expiry() > Clock::now()) continue;  // a new phase set a new time
    c->timedOut = true;
    c->timer.expires_at(Clock::time_point::max());
    boost::system::error_code ignored;
    c->socket.cancel(ignored);
  }
}

http::response<http::string_body> makeResponse(Reply reply, unsigned version, bool keepAlive) {
  http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
  response.set(http::field::server, "hv-sandbox");
  if (!reply.contentType.empty()) response.set(http::field::content_type, reply.contentType);
  if (!reply.allow.empty()) response.set(http::field::allow, reply.allow);
  response.body() = std::move(reply.body);
  response.keep_alive(keepAlive);
  response.prepare_payload();
  return response;
}

std::string millis(std::chrono::milliseconds time) {
  return std::to_string(time.count()) + " ms";
}

// Why a request was not read whole.
Reply readRefusal(const Connection& c, const RequestParser& parser,
                  const boost::system::error_code& error) {
  const ServerLimits& limits = c.shared.options.limits;
  if (c.wasDropped) {
    return textReply(
        503, "too many open connections (at most " + std::to_string(limits.maxConnections) + ")");
  }
  if (c.timedOut) return textReply(408, "request not complete within " + millis(limits.readTime));
  if (error == http::error::body_limit) {
    return textReply(413,
                     "request body larger than " + std::to_string(limits.maxBodyBytes) + " bytes");
  }
  if (parser.tooLarge() != RequestParser::TooLarge::kNone) {
    const bool trailer = parser.tooLarge() == RequestParser::TooLarge::kTrailerField;
    return textReply(431, std::string(trailer ? "trailer" : "header") +
                              " field name or value longer than " +
                              std::to_string(RequestParser::kMaxFieldBytes) + " bytes");
  }
  if (error == http::error::buffer_overflow) {
    return textReply(
        431, "request trailer larger than " + std::to_string(limits.maxHeaderBytes) + " bytes");
  }
  if (error == http::error::header_limit) {
    return textReply(
        431, "request header larger than " + std::to_string(limits.maxHeaderBytes) + " bytes");
  }
  return textReply(400, "malformed HTTP request: " + error.message());
}

Reply budgetRefusal(const ServerLimits& limits) {
  return textReply(503, "too many request bytes held at once (at most " +
                            std::to_string(limits.maxBufferedBytes) + ")");
}

Reply answerRefusal(const ServerLimits& limits) {
  return textReply(503, "too many answer bytes held at once (at most " +
                            std::to_string(limits.maxAnswerBytes) + ")");
}

// When, and for what, an answer is given: what --verbose prints.
struct Exchange {
  std::chrono::system_clock::time_point began = std::chrono::system_clock::now();
  Clock::time_point start = Clock::now();
  std::string method = "-";
  std::string target = "-";
};

void logAnswer(const ServerOptions& options, const Exchange& exchange, unsigned status) {
  if (!options.verbose) return;
  const auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - exchange.start);
  const std::string line =
      logLine(exchange.began, exchange.method, exchange.target, status, took) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Writes the answer within the write time; false when it could not be written whole.
asio::awaitable<bool> answer(Connection& c, http::response<http::string_body>& response,
                             const Exchange& exchange) {
  c.enter(Phase::kAnswering, c.shared.options.limits.writeTime);
  auto [error, written] = co_await http::async_write(c.socket, response, kTuple);
  logAnswer(c.shared.options, exchange, response.result_int());
  co_return !error && !c.timedOut;
}

// The bytes a connection holds for the request it reads. A declared body counts from the end of
// the header on: it is kept whole, and refusing it then costs nothing.
std::size_t heldBytes(const beast::flat_buffer& buffer, const RequestParser& parser) {
  std::size_t body = parser.get().body().capacity();
  if (parser.is_header_done() && parser.content_length()) {
    body = std::max<std::size_t>(body, *parser.content_length());
  }
  return buffer.capacity() + body;
}

// The service's answer; a failure inside it is this request's alone.
Reply answerCall(Service& service, const RequestParser::Request& request) {
  try {
    return service.handle(Call{std::string_view(request.method_string()),
                               std::string_view(request.target()), request.body()});
  } catch (const std::exception& e) {
    return textReply(500, std::string("internal error: ") + e.what());
  }
}

// Serves the requests of one connection, one after the other, while the client keeps it open and
// keeps within the limits.
asio::awaitable<void> session(std::shared_ptr<Connection> c) {
  Shared& shared = c->shared;
  const ServerLimits& limits = shared.options.limits;
  beast::flat_buffer buffer;
  ByteBudget::Share share(shared.budget);
  while (!c->cutShort()) {
    if (buffer.size() == 0) {
      // Waiting for a request costs no buffer; a client that never sends one is let go.
      c->enter(Phase::kIdle, limits.idleTime);
      auto [waitError] = co_await c->socket.async_wait(stream_protocol::socket::wait_read, kTuple);
      if (waitError || c->cutShort()) break;
    }
    c->enter(Phase::kReading, limits.readTime);
    Exchange exchange;
    RequestParser parser;
    parser.body_limit(limits.maxBodyBytes);
    parser.header_limit(limits.maxHeaderBytes);
    std::optional<Reply> refusal;
    bool closed = false;
    bool headerSeen = false;
    while (!parser.is_done()) {
      if (c->cutShort()) {
        refusal = readRefusal(*c, parser, {});
        break;
      }
      // After a chunked request's header, the bytes the parser holds unread are a chunk's line
      // or the trailer, which keep to the header's limit.
      if (parser.is_header_done() && parser.chunked()) buffer.max_size(limits.maxHeaderBytes);
      auto [readError, read] = co_await http::async_read_some(c->socket, buffer, parser, kTuple);
      if (!share.resize(heldBytes(buffer, parser))) {
        refusal = budgetRefusal(limits);
        break;
      }
      if (readError) {
        // A client that closes between requests is done.
        closed = readError == http::error::end_of_stream && !parser.got_some() && !c->cutShort();
        if (!closed) refusal = readRefusal(*c, parser, readError);
        break;
      }
      if (parser.is_header_done() && !headerSeen) {
        const auto method = parser.get().method_string();
        const auto target = parser.get().target();
        exchange.method.assign(method.data(), method.size());
        exchange.target.assign(target.data(), target.size());
        headerSeen = true;
        if (!parser.is_done() && parser.get()[http::field::expect] == "100-continue") {
          http::response<http::empty_body> goOn{http::status::continue_, 11};
          auto [continueError, sent] = co_await http::async_write(c->socket, goOn, kTuple);
          if (continueError) closed = true;
        }
      }
      if (closed) break;
    }
    if (closed) break;
    if (refusal) {
      auto response = makeResponse(std::move(*refusal), 11, false);
      co_await answer(*c, response, exchange);
      break;
    }

    const auto& request = parser.get();
    Reply reply = answerCall(shared.service, request);
    // One answer at a time per connection, held until the client has taken it or the write time
    // ran out; together they stay within their budget.
    ByteBudget::Share held(shared.answers);
    if (!held.resize(reply.body.size())) {
      auto refused = makeResponse(answerRefusal(limits), 11, false);
      co_await answer(*c, refused, exchange);
      break;
    }
    auto response = makeResponse(std::move(reply), request.version(), request.keep_alive());
    if (!co_await answer(*c, response, exchange) || !response.keep_alive()) break;
    // The request's memory goes with its parser; the buffer keeps only what came after it.
    buffer.max_size(std::numeric_limits<std::size_t>::max());
    buffer.shrink_to_fit();
    share.resize(buffer.capacity());
  }
  shared.table.leave(*c);
  boost::system::error_code ignored;
  c->socket.shutdown(stream_protocol::socket::shutdown_send, ignored);
  c->socket.close(ignored);
  c->timer.cancel();
}

// A connection the table has no room for: told so, then closed.
asio::awaitable<void> refuse(std::shared_ptr<Connection> c) {
  const ServerLimits& limits = c->shared.options.limits;
  auto response = makeResponse(textReply(503, "too many open connections (at most " +
                                                  std::to_string(limits.maxConnections) + ")"),
                               11, false);
  co_await answer(*c, response, Exchange{});
  boost::system::error_code ignored;
  c->socket.shutdown(stream_protocol::socket::shutdown_send, ignored);
  c->socket.close(ignored);
  c->timer.cancel();
}

// Ends a connection's coroutines: whatever went wrong in one connection is reported and stays
// with it.
void reportFailure(const std::exception_ptr& failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hv-sandbox: a connection ended on an error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "hv-sandbox: a connection ended on an error\n");
  }
}

asio::awaitable<void> acceptLoop(stream_protocol::acceptor& acceptor, Shared& shared) {
  while (acceptor.is_open()) {
    auto [error, socket] = co_await acceptor.async_accept(kTuple);
    if (error == asio::error::operation_aborted) co_return;
    if (error) {
      // Out of descriptors, for instance: give the open connections a moment to finish.
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
      co_await pause.async_wait(kTuple);
      continue;
    }
    auto c = std::make_shared<Connection>(std::move(socket), shared);
    if (shared.table.admit(*c)) {
      asio::co_spawn(acceptor.get_executor(), session(c), reportFailure);
    } else {
      asio::co_spawn(acceptor.get_executor(), refuse(c), reportFailure);
    }
    asio::co_spawn(acceptor.get_executor(), watchdog(std::move(c)), reportFailure);
  }
}

// A group's name, or its number when it has none.
std::string groupName(gid_t id) {
  group entry{};
  group* found = nullptr;
  std::string buffer(16384, '\0');
  if (getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->gr_name;
  }
  return std::to_string(id);
}

// Why the socket's folder cannot be opened; a missing one is named with the way to make it.
std::string missingFolder(const std::string& directory, int error) {
  if (error != ENOENT) return systemError(directory, error);
  return "the socket folder " + directory + " does not exist; make it first (mkdir -p -m 0755 " +
         directory + "), or choose a socket path in a folder that exists";
}

// Closes a descriptor when it goes.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Restores the process's file mode mask when it goes.
struct UmaskScope {
  explicit UmaskScope(mode_t mask) : saved(::umask(mask)) {}
  ~UmaskScope() { ::umask(saved); }
  mode_t saved;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether someone besides root and this process's user may add, rename or remove entries.
bool othersMayChange(const struct stat& folder) {
  const bool ownerIsOther = folder.st_uid != 0 && folder.st_uid != geteuid();
  return (folder.st_mode & S_IWOTH) != 0 ||
         ((folder.st_mode & S_IWGRP) != 0 && folder.st_gid != 0) ||
         (ownerIsOther && (folder.st_mode & S_IWUSR) != 0);
}

// The folder the socket goes in, opened once without following a link: every later step is taken
// relative to this descriptor, so a folder swapped for a link to another one after the start is
// never reached. A folder of another user in a folder others may change could be swapped before
// the start too, so it is refused.
class SocketFolder {
 public:
  Result<> open(const std::string& path) {
    path_ = path;
    const auto slash = path.rfind('/');
    directory_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    fd_.fd = ::open(directory_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_.fd < 0) {
      const int error = errno;
      struct stat link {};
      if ((error == ENOTDIR || error == ELOOP) && lstat(directory_.c_str(), &link) == 0 &&
          S_ISLNK(link.st_mode)) {
        return fail("the socket folder " + directory_ +
                    " is a symbolic link; give the path of the folder it leads to");
      }
      return fail(missingFolder(directory_, error));
    }
    struct stat folder {};
    struct stat parent {};
    if (fstat(fd_.fd, &folder) != 0 || fstatat(fd_.fd, "..", &parent, 0) != 0) {
      return fail(systemError(directory_, errno));
    }
    if (folder.st_uid != 0 && folder.st_uid != geteuid() && othersMayChange(parent)) {
      return fail("the socket folder " + directory_ + " belongs to user " +
                  std::to_string(folder.st_uid) +
                  " and its parent may be changed by others, who could swap it; choose a folder "
                  "of root's or of this user's own");
    }
    return {};
  }

  int fd() const { return fd_.fd; }
  const std::string& path() const { return path_; }
  const std::string& directory() const { return directory_; }
  const std::string& name() const { return name_; }

  // Connects to `name` in the folder. The working folder is the held one meanwhile, so the name
  // is reached without a path anyone could change, however long the path.
  int connectTo(const std::string& name) const {
    Descriptor probe{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (probe.fd < 0) return errno;
    Descriptor here{::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (here.fd < 0 || fchdir(fd_.fd) != 0) return errno;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.c_str(),
                std::min(name.size() + 1, sizeof(address.sun_path)));
    const int connected = connect(probe.fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const int error = connected == 0 ? 0 : errno;
    if (fchdir(here.fd) != 0) return errno;
    return error;
  }

  // Whether the path given still leads to `socket` in this folder: false once the folder was
  // swapped for another one, whatever a log line would then claim.
  bool pathLeadsTo(const struct stat& socket) const {
    struct stat found {};
    return stat(path_.c_str(), &found) == 0 && sameFile(found, socket);
  }

  // Makes the name free for a new listener: nothing there is fine, a socket nobody listens on is
  // removed; a live listener or anything that is not a socket is left alone and refused.
  Result<> claim() const {
    struct stat info {};
    if (fstatat(fd_.fd, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return {};
      return fail(systemError(path_, errno));
    }
    if (!S_ISSOCK(info.st_mode)) return fail(path_ + " exists and is not a socket");
    const int connectError = connectTo(name_);
    if (connectError == 0) return fail(path_ + " is in use by a running service");
    if (connectError != ECONNREFUSED) {
      return fail(systemError("cannot probe " + path_, connectError));
    }
    if (unlinkat(fd_.fd, name_.c_str(), 0) != 0 && errno != ENOENT) {
      return fail(systemError("cannot remove the stale socket " + path_, errno));
    }
    return {};
  }

  // Removes the socket when its name still holds it.
  void remove(const struct stat& socket) const {
    struct stat info {};
    if (fstatat(fd_.fd, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(info.st_mode) &&
        sameFile(info, socket)) {
      unlinkat(fd_.fd, name_.c_str(), 0);
    }
  }

 private:
  Descriptor fd_;
  std::string path_;
  std::string directory_;
  std::string name_;
};

// The socket is bound in a folder of its own, made next to its path and writable by this process
// alone, with its mode already given by the file mode mask and its group set there, then moved
// into place once listening: the socket file never names a socket that refuses connections or
// lets in the wrong clients. Whoever else may write to the socket's folder cannot swap the staged
// name for a link, and nothing is ever reached by a name they could change: the folders are held
// by descriptors, and the staged socket is reached through the private one's.
class Staging {
 public:
  ~Staging() { clear(); }

  // Makes the private folder in the socket's folder.
  Result<> open(const SocketFolder& folder) {
    folder_ = &folder;
    const std::string& path = folder.path();
    // Without /proc the folders are named in full, which fits for all but the longest paths.
    const bool proc = access("/proc/self/fd", X_OK) == 0;
    const std::string through =
        proc ? "/proc/self/fd/" + std::to_string(folder.fd()) + "/" : folder.directory() + "/";
    std::string made = through + ".hv-sandbox.XXXXXX";
    if (!mkdtemp(made.data())) return fail(systemError("cannot listen on " + path, errno));
    privateName_ = made.substr(made.rfind('/') + 1);
    private_.fd =
        openat(folder.fd(), privateName_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (private_.fd < 0 || fstat(private_.fd, &info) != 0 || info.st_uid != geteuid() ||
        (info.st_mode & 07777) != 0700) {
      return fail("the folder made to stage the socket in " + folder.directory() + " was replaced");
    }
    privateFolder_ = info;
    address_ = proc ? "/proc/self/fd/" + std::to_string(private_.fd) + "/s"
                    : through + privateName_ + "/s";
    if (!fitsSocketAddress(address_)) return fail("socket path too long: \"" + path + "\"");
    return {};
  }

  // Binds the socket with the mode given, and gives it to the group.
  Result<> bind(stream_protocol::acceptor& acceptor, mode_t mode, std::optional<gid_t> group) {
    boost::system::error_code error;
    {
      const UmaskScope mask(~mode & 0777);
      acceptor.bind(stream_protocol::endpoint(address_), error);
    }
    if (error) return fail("cannot listen on " + folder_->path() + ": " + error.message());
    bound_ = true;
    if (group &&
        fchownat(private_.fd, "s", static_cast<uid_t>(-1), *group, AT_SYMLINK_NOFOLLOW) != 0) {
      const int failure = errno;  // before looking the group's name up, which may change errno
      return fail(systemError("cannot give the socket to group " + groupName(*group), failure));
    }
    if (fstatat(private_.fd, "s", &socket_, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISSOCK(socket_.st_mode) || socket_.st_uid != geteuid() ||
        (socket_.st_mode & 0777) != mode) {
      return fail(replaced());
    }
    return {};
  }

  // Moves the socket to its path; what is found there afterwards must be the socket moved.
  Result<struct stat> moveIntoPlace() {
    if (renameat(private_.fd, "s", folder_->fd(), folder_->name().c_str()) != 0) {
      return fail(systemError("cannot move the socket to " + folder_->path(), errno));
    }
    bound_ = false;
    struct stat placed {};
    if (fstatat(folder_->fd(), folder_->name().c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(placed, socket_)) {
      return fail(replaced());
    }
    return placed;
  }

  // Removes what was staged and the private folder, when its name still holds that folder.
  void clear() {
    if (private_.fd < 0) return;
    if (bound_) unlinkat(private_.fd, "s", 0);
    bound_ = false;
    struct stat info {};
    if (fstatat(folder_->fd(), privateName_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(info, privateFolder_)) {
      unlinkat(folder_->fd(), privateName_.c_str(), AT_REMOVEDIR);
    }
    close(private_.fd);
    private_.fd = -1;
  }

 private:
  std::string replaced() const {
    return "the socket staged for " + folder_->path() +
           " was replaced during start-up; not serving";
  }

  const SocketFolder* folder_ = nullptr;
  Descriptor private_;
  std::string privateName_;
  std::string address_;
  struct stat privateFolder_ {};
  struct stat socket_ {};
  bool bound_ = false;
};

}  // namespace

Result<> notifyReady(const char* address) {
  if (!address || !*address) return {};
  const std::string_view name(address);
  if (name[0] != '/' && name[0] != '@')
    return fail("NOTIFY_SOCKET is not a path: " + std::string(name));
  sockaddr_un peer{};
  peer.sun_family = AF_UNIX;
  if (name.size() >= sizeof(peer.sun_path)) return fail("NOTIFY_SOCKET too long");
  std::memcpy(peer.sun_path, name.data(), name.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  if (name[0] == '@') {
    peer.sun_path[0] = '\0';  // an abstract address: no terminating zero
  } else {
    ++length;
  }
  Descriptor out{socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (out.fd < 0) return fail(systemError("cannot tell the supervisor: socket", errno));
  constexpr std::string_view kReady = "READY=1";
  if (sendto(out.fd, kReady.data(), kReady.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&peer),
             length) != static_cast<ssize_t>(kReady.size())) {
    return fail(
        systemError("cannot tell the supervisor " + std::string(name) + " it is ready", errno));
  }
  return {};
}

Result<> serve(Service& service, const ServerOptions& options) {
  const std::string& path = options.socketPath;
  if (!fitsSocketAddress(path)) return fail("socket path too long or empty: \"" + path + "\"");
  std::signal(SIGPIPE, SIG_IGN);
  // Outlives the io_context, whose end takes the open connections down.
  Shared shared{service, options, ConnectionTable(options.limits.maxConnections),
                ByteBudget(options.limits.maxBufferedBytes),
                ByteBudget(options.limits.maxAnswerBytes)};
  asio::io_context io(1);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  SocketFolder folder;
  if (auto opened = folder.open(path); !opened) return opened;
  if (auto claimed = folder.claim(); !claimed) return claimed;
  Staging staging;
  if (auto opened = staging.open(folder); !opened) return opened;

  stream_protocol::acceptor acceptor(io);
  boost::system::error_code error;
  acceptor.open(stream_protocol(), error);
  if (error) return fail("cannot listen on " + path + ": " + error.message());
  if (auto bound = staging.bind(acceptor, options.socketMode, options.socketGroup); !bound) {
    return bound;
  }
  acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return fail("cannot listen on " + path + ": " + error.message());
  auto placed = staging.moveIntoPlace();
  if (!placed) return fail(placed.error().text);
  staging.clear();
  const struct stat info = *placed;
  if (!folder.pathLeadsTo(info)) {
    folder.remove(info);
    return fail("the socket folder " + folder.directory() +
                " was replaced during start-up; not serving");
  }

  signals.async_wait([&](const boost::system::error_code&, int) {
    acceptor.close();
    io.stop();
  });
  asio::co_spawn(io, acceptLoop(acceptor, shared), asio::detached);
  std::fprintf(stderr, "hv-sandbox: serving on %s\n", path.c_str());
  // A supervisor that waits for the word learns it once connections are accepted. Serving goes
  // on without it: the socket file is there for whoever looks.
  if (auto told = notifyReady(std::getenv("NOTIFY_SOCKET")); !told) {
    std::fprintf(stderr, "hv-sandbox: %s\n", told.error().text.c_str());
  }
  // A failure that escapes a handler ends that handler's work only: serving goes on.
  while (true) {
    try {
      io.run();
      break;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hv-sandbox: an answer failed: %s\n", e.what());
    }
  }
  folder.remove(info);
  std::fprintf(stderr, "hv-sandbox: stopped\n");
  return {};
}

std::string logLine(std::chrono::system_clock::time_point began, std::string_view method,
                    std::string_view target, unsigned status, std::chrono::microseconds took) {
  const auto since = began.time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char when[64];
  const std::size_t n = std::strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(when + n, sizeof(when) - n, ".%03dZ", static_cast<int>(millis));
  char duration[32];
  std::snprintf(duration, sizeof(duration), "%.1f ms", static_cast<double>(took.count()) / 1000);
  std::string line = "hv-sandbox: ";
  line.append(when).append(" ").append(method).append(" ").append(target);
  line.append(" -> ").append(std::to_string(status)).append(" (").append(duration).append(")");
  return line;
}

}  // namespace hv::sandbox
