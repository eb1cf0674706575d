// The pipeline: requests written ahead on one connection, each answer read by the client's reader.
#include "net/pipeline.hpp"

#include <array>
#include <boost/url/parse.hpp>
#include <deque>
#include <exception>
#include <optional>

#include "net/detail/connection.hpp"
#include "net/detail/exchange.hpp"
#include "util/out_of_memory.hpp"
#include "util/quote.hpp"

namespace hv::net {

namespace {

using namespace detail;

struct Pending {
  std::string url;    // for error texts
  std::string bytes;  // the whole request on the wire
  std::vector<Header> headers;
  std::shared_ptr<const RunContext> context;
  std::size_t written = 0;  // bytes of it on the current connection
};

}  // namespace

struct Pipeline::Impl {
  explicit Impl(const HttpClient& client)
      : engine(std::make_shared<Engine>(client.socketPath())),
        limit(client.exchangeLimit()),
        limits(client.answerLimits()) {}

  std::shared_ptr<Engine> engine;
  std::chrono::milliseconds limit;
  AnswerLimits limits;
  std::unique_ptr<Connection> connection;
  // The connection takes no more requests (the server closed it, say); its answers are still
  // read, and the requests they leave unanswered go on the next connection.
  bool writeClosed = false;
  std::deque<Pending> waiting;

  Bounds boundsFor(const Pending& pending) const {
    return Bounds{Clock::now() + limit, limit, pending.context};
  }

  void drop() {
    if (connection) closeSocket(connection->socket);
    connection.reset();
    writeClosed = false;
  }

  // Writes what the socket takes now of the requests not yet written whole, in order. A failure
  // to write is left to the reading of the answers (writeClosed); only the bounds end it here.
  Result<> writeAhead(const Bounds& bounds) {
    if (!connection || writeClosed) return {};
    for (auto& pending : waiting) {
      if (pending.written == pending.bytes.size()) continue;
      const std::array<asio::const_buffer, 1> rest{asio::buffer(
          pending.bytes.data() + pending.written, pending.bytes.size() - pending.written)};
      auto written = writeRequest(engine->io, *connection, rest, bounds, Room::Now);
      pending.written += written.bytes;
      if (written.stopped) return std::unexpected(*written.stopped);
      if (written.ec) writeClosed = true;
      if (!written.whole) return {};
    }
    return {};
  }

  // A new connection, with every request not answered yet to be written on it again.
  Result<> reopen(const Bounds& bounds) {
    auto connected = connect(*engine, bounds);
    if (!connected) return std::unexpected(connected.error());
    connection = std::move(*connected);
    writeClosed = false;
    for (auto& pending : waiting) pending.written = 0;
    return {};
  }

  // The front request written whole (unless the server answered before taking it), its answer's
  // head read, and its body read by the client's reader. The connection is handed to the Response
  // and comes back when it may serve again.
  Result<PipelinedAnswer> readFront(const Bounds& bounds, bool& answerBegun) {
    // What a new connection has not had yet goes out at once, so that its answers follow.
    if (auto written = writeAhead(bounds); !written) return std::unexpected(written.error());
    Pending& front = waiting.front();
    std::array<asio::const_buffer, 1> rest{asio::buffer(
        front.bytes.data() + front.written, writeClosed ? 0 : front.bytes.size() - front.written)};
    auto sent = writeAndReadHead(*engine, *connection, rest, bounds, false, limits.head);
    answerBegun = sent.answerBegun;
    if (!sent.head) return std::unexpected(sent.head.error());
    front.written = front.bytes.size();
    const int code = sent.head->status.code;
    std::string status = std::move(sent.head->status.text);
    auto response = openAnswer(engine, std::move(connection), std::move(*sent.head), front.headers,
                               bounds, limits, sent.requestCut, Reuse{&connection, true});
    auto body = response->readAll();
    response.reset();  // the connection is back, or closed
    if (!body) return std::unexpected(body.error());
    return PipelinedAnswer{code, std::move(status), std::move(*body)};
  }
};

Pipeline::Pipeline(const HttpClient& client) : impl_(std::make_unique<Impl>(client)) {}

Pipeline::~Pipeline() {
  if (impl_) impl_->drop();
}

std::size_t Pipeline::waiting() const {
  return impl_->waiting.size();
}

Result<> Pipeline::send(Request request) {
  auto failure = [&](std::string_view cause) {
    return fail("Get " + util::quote(request.url) + ": " + std::string(cause));
  };
  try {
    if (request.method != "GET") return failure("only GET requests are sent ahead");
    auto parsed = boost::urls::parse_uri(request.url);
    if (!parsed) return failure("invalid URL: " + parsed.error().message());
    if (parsed->scheme() != "http") {
      return failure("unsupported protocol scheme " + util::quote(parsed->scheme()));
    }
    std::optional<std::string> noBody;
    auto wire = serialize({request.method, *parsed, request.headers, noBody});
    if (!wire) return failure(wire.error().text);
    Pending pending{request.url, wire->start + std::string(wire->target) + wire->rest,
                    std::move(request.headers), request.context};
    const Bounds bounds = impl_->boundsFor(pending);
    if (auto stopped = bounds.stopReason()) return failure(stopped->text);
    impl_->waiting.push_back(std::move(pending));
    if (auto written = impl_->writeAhead(bounds); !written) {
      impl_->waiting.pop_back();
      impl_->drop();
      return failure(written.error().text);
    }
    return {};
  } catch (const std::bad_alloc&) {
    return failure(kOutOfMemory);
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

Result<PipelinedAnswer> Pipeline::next() {
  if (impl_->waiting.empty()) return fail("no request waits for an answer");
  const Pending& front = impl_->waiting.front();
  auto failure = [&](std::string_view cause) {
    return fail("Get " + util::quote(front.url) + ": " + std::string(cause));
  };
  try {
    const Bounds bounds = impl_->boundsFor(front);
    // A connection that ends before the first byte of an answer is replaced once for it.
    for (bool fresh = false;; fresh = true) {
      if (!impl_->connection) {
        if (auto opened = impl_->reopen(bounds); !opened) return failure(opened.error().text);
        fresh = true;
      }
      bool answerBegun = false;
      auto answer = impl_->readFront(bounds, answerBegun);
      if (!answer) {
        impl_->drop();
        if (!answerBegun && !fresh && !bounds.stopReason()) continue;
        return failure(answer.error().text);
      }
      impl_->waiting.pop_front();
      if (!impl_->connection) {
        impl_->writeClosed = false;
      } else if (!impl_->waiting.empty()) {
        // The requests that waited for room go out while the caller looks at this answer.
        if (auto written = impl_->writeAhead(impl_->boundsFor(impl_->waiting.front())); !written) {
          impl_->drop();
        }
      }
      return answer;
    }
  } catch (const std::bad_alloc&) {
    impl_->drop();
    return failure(kOutOfMemory);
  } catch (const std::exception& e) {
    impl_->drop();
    return failure(e.what());
  }
}

}  // namespace hv::net
