/*
 * Opens, reuses and reads connections to a Unix domain socket, with waits held to the exchange
 * deadline and the context's. Connects and reads are tried without blocking first, and runBounded
 * waits on the io_context only when the attempt has to be repeated. Bounds tells whether to stop
 * and how long a wait may last. Ending a read wait early closes the socket, so such a connection
 * cannot be used again.
 */
#include "net/connection.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>

#include "net/signal_waiter.hpp"

namespace hv::net::detail {
namespace {

// How often a connect refused for a full listen queue is tried again.
constexpr std::chrono::milliseconds kConnectRetry{10};

// One non-blocking connect attempt; EAGAIN means the listener's queue is full.
ErrorCode tryConnect(Socket& socket, const asio::local::stream_protocol::endpoint& endpoint) {
  if (::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) ==
      0) {
    return {};
  }
  return ErrorCode(errno, boost::system::system_category());
}

}  // namespace

InterruptionWatch::InterruptionWatch(asio::io_context& io) : descriptor_(io) {
  int fd = SignalWaiter::wakeDescriptor();
  // Without a descriptor the watch stays closed, and the destructor has nothing to release.
  if (fd < 0) return;
  ErrorCode ec;
  descriptor_.assign(fd, ec);
  if (!ec)
    descriptor_.async_wait(asio::posix::stream_descriptor::wait_read, [](const ErrorCode&) {});
}

InterruptionWatch::~InterruptionWatch() {
  // Released, not closed: the descriptor comes from SignalWaiter, and the stream_descriptor would
  // otherwise close it on destruction.
  if (descriptor_.is_open()) (void)descriptor_.release();
}

void closeSocket(Socket& socket) {
  ErrorCode ignored;
  socket.close(ignored);
}

std::string timeoutText(std::chrono::milliseconds limit) {
  // 3000 ms reads "3s", while 1500 ms stays "1500ms".
  std::string amount = limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + "s"
                                                 : std::to_string(limit.count()) + "ms";
  return "timeout: no complete answer within " + amount;
}

std::optional<Error> Bounds::stopReason() const {
  // Signals are delivered first, so that a cancel they cause is seen by this very check. The
  // context comes before the exchange limit and is the one named when both have ended.
  SignalWaiter::deliver();
  if (context) {
    if (auto err = context->err()) return err;
  }
  if (Clock::now() >= exchangeDeadline) return Error{timeoutText(limit)};
  return std::nullopt;
}

Clock::time_point Bounds::wakeAt() const {
  auto at = exchangeDeadline;
  if (context) {
    if (auto deadline = context->deadline(); deadline && *deadline < at) at = *deadline;
  }
  return at;
}

std::unique_ptr<Connection> Engine::takeIdle() {
  // Moved out whatever follows: a connection refused below is closed on return and not offered
  // again.
  auto connection = std::move(idle);
  // Leftover bytes would be taken for the start of the next answer.
  if (!connection || connection->buffer.size() != 0) return nullptr;
  pollfd probe{connection->socket.native_handle(), POLLIN, 0};
  if (::poll(&probe, 1, 0) != 0) return nullptr;  // closed, failed, or unasked bytes
  return connection;
}

std::string describe(const ErrorCode& ec) {
  if (ec == asio::error::eof) return "EOF";
  std::string text = ec.message();
  if (ec.category() == boost::system::system_category() && !text.empty() && text[0] >= 'A' &&
      text[0] <= 'Z') {
    // System messages start with a capital, but here they follow a prefix: "Connection refused"
    // becomes "connection refused".
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Result<std::unique_ptr<Connection>> connect(Engine& engine, const Bounds& bounds) {
  auto failure = [&](const std::string& reason) {
    return fail("dial unix " + engine.socketPath + ": connect: " + reason);
  };
  asio::local::stream_protocol::endpoint endpoint;
  try {
    // The constructor throws when the path is too long for a socket address.
    endpoint = asio::local::stream_protocol::endpoint(engine.socketPath);
  } catch (const boost::system::system_error& e) {
    return failure(describe(e.code()));
  }
  auto connection = std::make_unique<Connection>(engine.io);
  ErrorCode ec;
  connection->socket.open(asio::local::stream_protocol(), ec);
  if (!ec) connection->socket.non_blocking(true, ec);
  if (ec) return failure(describe(ec));

  asio::steady_timer retry(engine.io);
  while ((ec = tryConnect(connection->socket, endpoint))) {
    // An interrupted attempt may have succeeded all the same; the next one then reports this.
    if (ec == boost::system::errc::already_connected) break;
    if (ec != boost::system::errc::resource_unavailable_try_again &&
        ec != boost::system::errc::interrupted) {
      return failure(describe(ec));
    }
    retry.expires_after(kConnectRetry);
    auto waited = runBounded(
        engine.io, bounds, [&](auto handler) { retry.async_wait(handler); },
        [&] { retry.cancel(); });
    if (waited.stopped) return std::unexpected(*waited.stopped);
  }
  return connection;
}

Outcome readSome(asio::io_context& io, Connection& connection, const Bounds& bounds,
                 std::size_t size) {
  // Prepared once for all attempts: nothing is committed before the return, so the space stays
  // valid.
  auto space = connection.buffer.prepare(size);
  for (;;) {
    Outcome outcome;
    if ((outcome.stopped = bounds.stopReason())) return outcome;
    // The socket is non-blocking: this read returns at once, with "would block" when it is empty.
    outcome.bytes = connection.socket.read_some(space, outcome.ec);
    if (outcome.ec == asio::error::interrupted) continue;
    if (outcome.ec != asio::error::would_block && outcome.ec != asio::error::try_again) {
      // On an error `bytes` is 0, and the commit adds nothing.
      connection.buffer.commit(outcome.bytes);
      return outcome;
    }
    auto waited = runBounded(
        io, bounds, [&](auto handler) { connection.socket.async_wait(Socket::wait_read, handler); },
        [&] { closeSocket(connection.socket); });
    if (waited.stopped || waited.ec) return waited;
  }
}

}  // namespace hv::net::detail
