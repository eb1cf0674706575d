// One connection to the socket, its writes and reads bounded by the exchange limit.
#include "net/detail/connection.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>

#include "net/signal_waiter.hpp"
#include "util/ascii.hpp"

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
  // errno must be read before any other call can change it.
  return ErrorCode(errno, boost::system::system_category());
}

}  // namespace

InterruptionWatch::InterruptionWatch(asio::io_context& io) : descriptor_(io) {
  int fd = SignalWaiter::wakeDescriptor();
  // A negative descriptor means there is nothing to watch; descriptor_ then stays closed.
  if (fd < 0) return;
  ErrorCode ec;
  descriptor_.assign(fd, ec);
  if (!ec)
    descriptor_.async_wait(asio::posix::stream_descriptor::wait_read, [](const ErrorCode&) {});
}

InterruptionWatch::~InterruptionWatch() {
  // Releasing ends the pending wait and leaves the descriptor open for SignalWaiter, which hands
  // it out.
  if (descriptor_.is_open()) (void)descriptor_.release();
}

void closeSocket(Socket& socket) {
  ErrorCode ignored;
  socket.close(ignored);
}

std::string timeoutText(std::chrono::milliseconds limit) {
  // Whole seconds are written as such, 2000 as "2s"; anything else stays in milliseconds, 2500 as
  // "2500ms".
  std::string amount = limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + "s"
                                                 : std::to_string(limit.count()) + "ms";
  return "timeout: no complete answer within " + amount;
}

std::optional<Error> Bounds::stopReason() const {
  // Has to come first: a signal reaches the context only through this call, and err() is asked
  // right after.
  SignalWaiter::deliver();
  if (context) {
    if (auto err = context->err()) return err;
  }
  if (Clock::now() >= exchangeDeadline) return Error{timeoutText(limit)};
  return std::nullopt;
}

Clock::time_point Bounds::wakeAt() const {
  auto at = exchangeDeadline;
  // A context without a deadline holds time_point::max(), which is never below the exchange
  // deadline.
  if (context && context->deadline < at) at = context->deadline;
  return at;
}

std::unique_ptr<Connection> Engine::takeIdle() {
  // Leaves `idle` empty in every case, so a connection that fails the checks is destroyed here.
  auto connection = std::move(idle);
  if (!connection || connection->buffer.size() != 0) return nullptr;
  pollfd probe{connection->socket.native_handle(), POLLIN, 0};
  // The probe does not wait. A quiet, open connection gives 0; a hangup shows up even though only
  // POLLIN is asked for.
  if (::poll(&probe, 1, 0) != 0) return nullptr;  // closed, failed, or unasked bytes
  return connection;
}

std::string describe(const ErrorCode& ec) {
  if (ec == asio::error::eof) return "EOF";
  std::string text = ec.message();
  if (ec.category() == boost::system::system_category() && !text.empty()) {
    text[0] = util::asciiLower(text[0]);
  }
  return text;
}

Result<std::unique_ptr<Connection>> connect(Engine& engine, const Bounds& bounds) {
  auto failure = [&](const std::string& reason) {
    return fail("dial unix " + engine.socketPath + ": connect: " + reason);
  };
  asio::local::stream_protocol::endpoint endpoint;
  try {
    // Throws for a path longer than a socket address can hold; the catch turns that into the usual
    // dial error.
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
    // Reached when an attempt cut short by a signal had connected after all.
    if (ec == boost::system::errc::already_connected) break;
    if (ec != boost::system::errc::resource_unavailable_try_again &&
        ec != boost::system::errc::interrupted) {
      return failure(describe(ec));
    }
    // A full queue and an interrupted attempt both wait 10 ms before the next try; other errors
    // are returned above.
    retry.expires_after(kConnectRetry);
    auto waited = runBounded(
        engine.io, bounds, [&](auto handler) { retry.async_wait(handler); },
        [&] { retry.cancel(); });
    if (waited.stopped) return std::unexpected(*waited.stopped);
  }
  return connection;
}

namespace {

// "HTTP/1.x 1": the start of an informational answer, which a server may send unasked before it
// reads the request.
bool informational(std::string_view start) {
  // In "HTTP/1.1 1" the version fills offsets 0 to 7, the space is at 8 and the first digit of the
  // code at 9.
  return start.starts_with("HTTP/1.") && start.size() > 9 && start[9] == '1';
}

}  // namespace

Outcome waitWritableOrReadable(asio::io_context& io, Connection& connection, const Bounds& bounds,
                               bool& readable) {
  readable = false;
  return runBounded(
      io, bounds,
      [&](auto handler) {
        // Two waits share one handler, which may run only once and only after both have ended,
        // because both refer to `connection` and `readable`. The count goes from 2 to 0.
        auto pending = std::make_shared<int>(2);
        auto first = std::make_shared<ErrorCode>();
        auto ended = [&connection, &readable, handler, pending, first](const ErrorCode& ec,
                                                                       bool isRead) {
          // The wait that ends first decides the result and cancels the other, whose own error is
          // then dropped.
          if (*pending == 2) {
            *first = ec;
            readable = isRead && !ec;
            ErrorCode ignored;
            connection.socket.cancel(ignored);
          }
          if (--*pending == 0) handler(*first, 0);
        };
        // Each wait gets its own copy of `ended`; the shared pointers keep count and result common
        // to both.
        connection.socket.async_wait(Socket::wait_write,
                                     [ended](const ErrorCode& ec) mutable { ended(ec, false); });
        connection.socket.async_wait(Socket::wait_read,
                                     [ended](const ErrorCode& ec) mutable { ended(ec, true); });
      },
      [&] { closeSocket(connection.socket); });
}

Written writeRequest(asio::io_context& io, Connection& connection,
                     std::span<const asio::const_buffer> pieces, const Bounds& bounds, Room room) {
  // Four outcomes are told apart: `whole` when all is written, `stopped` or `ec` on a stop or
  // failure, `cut` when an answer came early, and none of them when Room::Now found no room.
  // `bytes` counts what was written in each case.
  Written result;
  // Copies the buffer descriptors, not the bytes: they are advanced as writing goes on, and the
  // caller's memory must stay valid until the return.
  std::vector<asio::const_buffer> rest(pieces.begin(), pieces.end());
  std::size_t first = 0;
  // Only the start of an answer is looked at while writing; an informational one, an end or a
  // failure is left to the reading of the head, and the write goes on as if nothing had come.
  bool watchAnswer = true;
  constexpr std::size_t kStatusStart = 10;  // "HTTP/1.1 4"
  for (;;) {
    while (first < rest.size() && rest[first].size() == 0) ++first;
    // Empty pieces were skipped above, so a request without any bytes counts as whole without a
    // write.
    if (first == rest.size()) {
      result.whole = true;
      return result;
    }
    if ((result.stopped = bounds.stopReason())) return result;
    ErrorCode ec;
    std::size_t n = connection.socket.write_some(std::span(rest).subspan(first), ec);
    if (ec == asio::error::interrupted) continue;
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
      result.ec = ec;
      return result;
    }
    result.bytes += n;
    // `ec` is left unset, since a full socket is no failure here; the caller sees an unfinished
    // write and its `bytes`.
    if (ec && room == Room::Now) return result;
    // With pieces of 100 and 50 bytes and 120 written, the first is used up and the second keeps
    // its last 30, where the next write starts.
    for (; n > 0; ++first) {
      const std::size_t taken = std::min(n, rest[first].size());
      rest[first] += taken;
      n -= taken;
      if (rest[first].size() > 0) break;
    }
    // The socket is waited for only after it has refused bytes; a short write is simply followed
    // by another.
    if (!ec) continue;

    bool readable = false;
    Outcome waited;
    if (watchAnswer) {
      waited = waitWritableOrReadable(io, connection, bounds, readable);
    } else {
      waited = runBounded(
          io, bounds,
          [&](auto handler) { connection.socket.async_wait(Socket::wait_write, handler); },
          [&] { closeSocket(connection.socket); });
    }
    if (waited.stopped || waited.ec) {
      result.stopped = waited.stopped;
      result.ec = waited.ec;
      return result;
    }
    if (!readable) continue;
    auto space = connection.buffer.prepare(kHeadReadSize);
    ErrorCode readEc;
    const std::size_t got = connection.socket.read_some(space, readEc);
    // What is read here stays in the connection's buffer, where readHead finds it as the start of
    // the answer.
    connection.buffer.commit(got);
    if (readEc == asio::error::would_block || readEc == asio::error::try_again ||
        readEc == asio::error::interrupted) {
      continue;
    }
    if (readEc) {
      // An ended or failed socket stays readable, so watching it further would make this loop spin
      // without waiting.
      watchAnswer = false;
      continue;
    }
    const std::string_view received(static_cast<const char*>(connection.buffer.data().data()),
                                    connection.buffer.size());
    // The digit that decides is the tenth byte; until it is there, writing and watching go on.
    if (received.size() < kStatusStart) continue;
    if (informational(received)) {
      watchAnswer = false;
      continue;
    }
    // A final answer has begun, so the rest of the request is not sent.
    result.cut = true;
    return result;
  }
}

Outcome readSome(asio::io_context& io, Connection& connection, const Bounds& bounds,
                 std::size_t size) {
  // Stays valid across the waits, as the buffer is not touched until the commit.
  auto space = connection.buffer.prepare(size);
  for (;;) {
    Outcome outcome;
    // Checked before every attempt, also after an interrupted one, so a signal can stop the read.
    if ((outcome.stopped = bounds.stopReason())) return outcome;
    // The socket is non-blocking: this read returns at once, with "would block" when it is empty.
    outcome.bytes = connection.socket.read_some(space, outcome.ec);
    if (outcome.ec == asio::error::interrupted) continue;
    if (outcome.ec != asio::error::would_block && outcome.ec != asio::error::try_again) {
      connection.buffer.commit(outcome.bytes);
      return outcome;
    }
    auto waited = runBounded(
        io, bounds, [&](auto handler) { connection.socket.async_wait(Socket::wait_read, handler); },
        [&] { closeSocket(connection.socket); });
    // After a stop the socket has been closed by the callback above, and the connection is of no
    // further use.
    if (waited.stopped || waited.ec) return waited;
  }
}

}  // namespace hv::net::detail
