// Internals of the HTTP client: the event loop the main flow drives, one connection to the service
// socket, and the bounded wait that ends an operation on time limit or cancellation.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "net/context.hpp"
#include "util/error.hpp"

namespace hv::net::detail {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using Socket = asio::local::stream_protocol::socket;
using ErrorCode = boost::system::error_code;

// What ends an operation early: the whole exchange's time limit and, when the request is bound to
// one, the context. Checking also hands a first SIGINT or SIGTERM over to the run context.
struct Bounds {
  Clock::time_point exchangeDeadline;
  std::chrono::milliseconds limit;
  std::shared_ptr<const RunContext> context;

  std::optional<Error> stopReason() const;
  Clock::time_point wakeAt() const;
};

// "timeout: no complete answer within 10s"
std::string timeoutText(std::chrono::milliseconds limit);

struct Connection {
  explicit Connection(asio::io_context& io) : socket(io) {}

  Socket socket;
  boost::beast::flat_buffer buffer;  // bytes read but not yet parsed
};

// The client's shared state; responses hold it too, so reading a body never depends on the
// HttpClient still existing.
struct Engine {
  explicit Engine(std::string path) : socketPath(std::move(path)) {}

  asio::io_context io;
  std::string socketPath;
  std::unique_ptr<Connection> idle;  // kept alive by the previous answer

  // The idle connection, unless the server closed it or sent something unasked meanwhile.
  std::unique_ptr<Connection> takeIdle();
};

struct Outcome {
  ErrorCode ec;
  std::size_t bytes = 0;
  std::optional<Error> stopped;  // set when the bounds ended the operation
};

// Starts one asynchronous operation through `start(handler)` and runs the event loop until it
// completes. When the bounds end it first, `abort()` must make the operation complete (closing the
// socket does); the loop waits for that so no handler outlives this call.
template <class Start, class Abort>
Outcome runBounded(asio::io_context& io, const Bounds& bounds, Start&& start, Abort&& abort);

// Connects to the socket; a listener whose queue is full is retried until the bounds end.
// Errors read "dial unix <path>: connect: <reason>".
Result<std::unique_ptr<Connection>> connect(Engine& engine, const Bounds& bounds);

// How much one read asks for: little while the head arrives, much for a body, so a large answer
// costs few system calls.
inline constexpr std::size_t kHeadReadSize = 16 * 1024;
inline constexpr std::size_t kBodyReadSize = 256 * 1024;

// One read of at most `size` bytes from the socket into the connection's buffer. Bytes already
// waiting are taken at once; the event loop is entered only to wait for the first of them.
Outcome readSome(asio::io_context& io, Connection& connection, const Bounds& bounds,
                 std::size_t size = kHeadReadSize);

// Waits until the socket can take more bytes or has something to read (bytes, or an end),
// whichever comes first; `readable` tells which. The other wait is cancelled, and both have ended
// on return.
Outcome waitWritableOrReadable(asio::io_context& io, Connection& connection, const Bounds& bounds,
                               bool& readable);

struct Written : Outcome {
  // The server began its answer before taking the whole request (413, say) and the rest was not
  // sent: the connection cannot serve another request.
  bool cut = false;
  // Every piece was written.
  bool whole = false;
};

// Whether a write waits for the socket to take all of it, or stops when it is full.
enum class Room { Wait, Now };

// Writes the request's pieces in order; `bytes` of the result counts what was written. Stops
// early, without an error, once a final answer begins to arrive: a server that answers without
// reading the request would otherwise keep the write waiting until the bounds end it. An
// informational answer (100 Continue) is left for the reading of the head, and the write goes on.
// With Room::Now it returns as soon as the socket is full, and reads nothing.
Written writeRequest(asio::io_context& io, Connection& connection,
                     std::span<const asio::const_buffer> pieces, const Bounds& bounds,
                     Room room = Room::Wait);

// For as long as it lives, a first SIGINT or SIGTERM wakes the event loop (see SignalWaiter), also
// for a request outside the run context, so that the notice shows at once; the descriptor it
// watches is the waiter's and stays open.
class InterruptionWatch {
 public:
  explicit InterruptionWatch(asio::io_context& io);
  ~InterruptionWatch();
  InterruptionWatch(const InterruptionWatch&) = delete;
  InterruptionWatch& operator=(const InterruptionWatch&) = delete;

 private:
  asio::posix::stream_descriptor descriptor_;
};

// Closes without reporting: used when the connection is given up anyway.
void closeSocket(Socket& socket);

// The operating system's description of a failure in lower case ("connection refused"), or the
// library's for errors of its own.
std::string describe(const ErrorCode& ec);

template <class Start, class Abort>
Outcome runBounded(asio::io_context& io, const Bounds& bounds, Start&& start, Abort&& abort) {
  Outcome outcome;
  if ((outcome.stopped = bounds.stopReason())) return outcome;

  bool done = false;
  io.restart();
  // A first SIGINT or SIGTERM wakes the loop, and stopReason() hands it over to the main flow's
  // handling (notice, cancellation of the run), after which it sees the context's error.
  InterruptionWatch interruption(io);

  start([&](const ErrorCode& ec, std::size_t bytes = 0) {
    outcome.ec = ec;
    outcome.bytes = bytes;
    done = true;
  });
  while (!done) {
    if ((outcome.stopped = bounds.stopReason())) {
      abort();
      while (!done) io.run_one();  // NOLINT(bugprone-infinite-loop): a handler sets done
      break;
    }
    io.run_one_until(bounds.wakeAt());
  }
  return outcome;
}

}  // namespace hv::net::detail
