#include "sandbox/server.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace hv::sandbox {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::local::stream_protocol;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kBodyLimit = 8 << 20;
// Generous: emails edit repeats every id in the query.
constexpr std::uint32_t kHeaderLimit = 1 << 20;

std::string systemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

bool fitsSocketAddress(const std::string& path) {
  return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path);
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

Reply readFailure(const boost::system::error_code& error) {
  if (error == http::error::body_limit) return textReply(413, "request body too large");
  if (error == http::error::header_limit) return textReply(431, "request header too large");
  return textReply(400, "malformed HTTP request: " + error.message());
}

// Serves the requests of one connection, one after the other, while the client keeps it open.
asio::awaitable<void> session(stream_protocol::socket socket, Service& service, bool verbose) {
  boost::beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    parser.header_limit(kHeaderLimit);
    auto [headerError, headerSize] =
        co_await http::async_read_header(socket, buffer, parser, kTuple);
    boost::system::error_code error = headerError;
    if (!error && parser.get()[http::field::expect] == "100-continue") {
      http::response<http::empty_body> goOn{http::status::continue_, 11};
      auto [continueError, continueSize] = co_await http::async_write(socket, goOn, kTuple);
      error = continueError;
    }
    if (!error) {
      auto [bodyError, bodySize] = co_await http::async_read(socket, buffer, parser, kTuple);
      error = bodyError;
    }
    if (error) {
      // A client that closes between requests is done; anything else gets a reason if it can.
      if (error == http::error::end_of_stream || !parser.got_some()) break;
      auto response = makeResponse(readFailure(error), 11, false);
      co_await http::async_write(socket, response, kTuple);
      break;
    }

    const auto& request = parser.get();
    Reply reply = service.handle(Call{std::string_view(request.method_string()),
                                      std::string_view(request.target()), request.body()});
    if (verbose) {
      std::fprintf(stderr, "hv-sandbox: %.*s %.*s -> %u\n",
                   static_cast<int>(request.method_string().size()), request.method_string().data(),
                   static_cast<int>(request.target().size()), request.target().data(),
                   reply.status);
    }
    auto response = makeResponse(std::move(reply), request.version(), request.keep_alive());
    auto [writeError, written] = co_await http::async_write(socket, response, kTuple);
    if (writeError || !response.keep_alive()) break;
  }
  boost::system::error_code ignored;
  socket.shutdown(stream_protocol::socket::shutdown_send, ignored);
}

asio::awaitable<void> acceptLoop(stream_protocol::acceptor& acceptor, Service& service,
                                 bool verbose) {
  while (acceptor.is_open()) {
    auto [error, socket] = co_await acceptor.async_accept(kTuple);
    if (error == asio::error::operation_aborted) co_return;
    if (error) {
      // Out of descriptors, for instance: give the open connections a moment to finish.
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
      co_await pause.async_wait(kTuple);
      continue;
    }
    asio::co_spawn(acceptor.get_executor(), session(std::move(socket), service, verbose),
                   asio::detached);
  }
}

// Removes the socket file when it is still the one this process made.
void removeOwnSocket(const std::string& path, ino_t inode) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_ino == inode) {
    unlink(path.c_str());
  }
}

}  // namespace

Result<> claimSocketPath(const std::string& path) {
  if (!fitsSocketAddress(path)) return fail("socket path too long or empty: \"" + path + "\"");
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fail(systemError(path, errno));
  }
  if (!S_ISSOCK(info.st_mode)) return fail(path + " exists and is not a socket");

  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return fail(systemError("socket", errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int connected = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  int connectError = errno;
  close(probe);
  if (connected == 0) return fail(path + " is in use by a running service");
  if (connectError != ECONNREFUSED) return fail(systemError("cannot probe " + path, connectError));
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail(systemError("cannot remove the stale socket " + path, errno));
  }
  return {};
}

Result<> serve(Service& service, const ServerOptions& options) {
  const std::string& path = options.socketPath;
  // Bound under a side name and moved into place once listening, so the socket file never names
  // a socket that refuses connections.
  const std::string staging = path + ".new";
  if (!fitsSocketAddress(staging)) return fail("socket path too long: \"" + path + "\"");

  std::signal(SIGPIPE, SIG_IGN);
  asio::io_context io(1);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  if (auto claimed = claimSocketPath(path); !claimed) return claimed;
  if (auto cleared = claimSocketPath(staging); !cleared) return cleared;

  stream_protocol::acceptor acceptor(io);
  boost::system::error_code error;
  acceptor.open(stream_protocol(), error);
  if (!error) acceptor.bind(stream_protocol::endpoint(staging), error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    unlink(staging.c_str());
    return fail("cannot listen on " + path + ": " + error.message());
  }
  if (std::rename(staging.c_str(), path.c_str()) != 0) {
    int renameError = errno;
    unlink(staging.c_str());
    return fail(systemError("cannot move the socket to " + path, renameError));
  }
  struct stat info {};
  lstat(path.c_str(), &info);

  signals.async_wait([&](const boost::system::error_code&, int) {
    acceptor.close();
    io.stop();
  });
  asio::co_spawn(io, acceptLoop(acceptor, service, options.verbose), asio::detached);
  std::fprintf(stderr, "hv-sandbox: serving on %s\n", path.c_str());
  io.run();
  removeOwnSocket(path, info.st_ino);
  std::fprintf(stderr, "hv-sandbox: stopped\n");
  return {};
}

}  // namespace hv::sandbox
