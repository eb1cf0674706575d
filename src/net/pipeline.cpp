#include "net/pipeline.hpp"

#include <boost/beast/http/error.hpp>
#include <boost/url/parse.hpp>
#include <deque>
#include <exception>
#include <optional>

#include "net/detail/answer_head.hpp"
#include "net/detail/connection.hpp"
#include "net/detail/decoding.hpp"
#include "net/detail/exchange.hpp"
#include "util/ascii.hpp"
#include "util/out_of_memory.hpp"
#include "util/quote.hpp"

namespace hv::net {

namespace {

using namespace detail;

struct Pending {
  std::string url;    // for error texts
  std::string bytes;  // the whole request on the wire
  std::shared_ptr<const RunContext> context;
};

bool isAnswerEnd(const ErrorCode& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset;
}

}  // namespace

struct Pipeline::Impl {
  Impl(std::string path, std::chrono::milliseconds exchangeLimit, AnswerLimits answerLimits)
      : engine(std::move(path)), limit(exchangeLimit), limits(answerLimits) {}

  Engine engine;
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

  // Writes all of `bytes`. While the socket takes no more, what arrives is read into the buffer,
  // where the answers wait their turn: a server stuck writing answers nobody reads would otherwise
  // never read the rest of the requests. A connection that fails to take them is left to the
  // reading of its answers (writeClosed); only the bounds end the exchange here.
  Result<> write(Connection& c, std::string_view bytes, const Bounds& bounds) {
    if (writeClosed) return {};
    while (!bytes.empty()) {
      ErrorCode ec;
      const std::size_t n = c.socket.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
      bytes.remove_prefix(n);
      if (ec == asio::error::interrupted) continue;
      if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
        writeClosed = true;
        return {};
      }
      if (!ec) continue;
      bool readable = false;
      auto waited = waitWritableOrReadable(engine.io, c, bounds, readable);
      if (waited.stopped) return std::unexpected(*waited.stopped);
      if (waited.ec) {
        writeClosed = true;
        return {};
      }
      if (!readable) continue;
      ErrorCode readEc;
      auto space = c.buffer.prepare(kBodyReadSize);
      c.buffer.commit(c.socket.read_some(space, readEc));
      // An end or a failure is for the reading of the answers to find.
    }
    return {};
  }

  // A new connection, with every request not answered yet written on it again.
  Result<> reopen(const Bounds& bounds) {
    auto connected = connect(engine, bounds);
    if (!connected) return std::unexpected(connected.error());
    connection = std::move(*connected);
    writeClosed = false;
    for (const auto& pending : waiting) {
      if (auto written = write(*connection, pending.bytes, bounds); !written) {
        drop();
        return written;
      }
    }
    return {};
  }

  // Collects the decoded body; false stops the parser.
  class Collect final : public BodyPieces {
   public:
    Collect(std::string& body, Decoder* decoder, std::size_t limit)
        : body_(body), decoder_(decoder), limit_(limit) {}
    bool take(std::string_view piece) override {
      auto sink = [this](std::string_view decoded) -> Result<BodyWant> {
        if (decoded.size() > limit_ - body_.size()) {
          return fail("answer body larger than " + std::to_string(limit_) + " bytes");
        }
        body_.append(decoded);
        return BodyWant::More;
      };
      auto want = decoder_ ? decoder_->feed(piece, sink) : sink(piece);
      if (!want) failure = want.error();
      return !failure;
    }
    std::optional<Error> failure;

   private:
    std::string& body_;
    Decoder* decoder_;
    std::size_t limit_;
  };

  Result<std::string> readBody(Head& head, const Bounds& bounds, bool& reusable) {
    std::string body;
    std::unique_ptr<Decoder> decoder;
    for (const auto& h : head.parser->fields) {
      if (util::equalIgnoringAsciiCase(h.name, "Content-Encoding")) {
        if (auto encoding = decodableEncoding(h.value))
          decoder = std::make_unique<Decoder>(*encoding);
      }
    }
    Collect collect(body, decoder.get(), limits.wholeBody);
    Parser& parser = *head.parser;
    parser.pieces = &collect;
    // Whatever a body needs beyond itself (chunk-size lines, trailers) is bounded with it.
    const std::size_t bufferLimit = limits.wholeBody + limits.head + kChunkLineLimit;
    reusable = false;
    bool needMore = false;
    while (!parser.is_done()) {
      if (needMore || connection->buffer.size() == 0) {
        if (connection->buffer.size() > bufferLimit) {
          return fail("answer body larger than " + std::to_string(limits.wholeBody) + " bytes");
        }
        auto outcome = readSome(engine.io, *connection, bounds, kBodyReadSize);
        if (!outcome.stopped && isAnswerEnd(outcome.ec)) {
          ErrorCode ec;
          parser.put_eof(ec);
          if (ec) return std::unexpected(readError(engine, Outcome{ec, 0, {}}, true));
          break;
        }
        if (outcome.stopped || outcome.ec) return std::unexpected(readError(engine, outcome, true));
      }
      ErrorCode ec;
      const std::size_t taken = parser.put(connection->buffer.data(), ec);
      connection->buffer.consume(taken);
      if (collect.failure) return std::unexpected(*collect.failure);
      needMore = ec == boost::beast::http::error::need_more || (taken == 0 && !ec);
      if (ec && !needMore) return std::unexpected(readError(engine, Outcome{ec, 0, {}}, true));
    }
    parser.pieces = nullptr;
    if (decoder) {
      if (auto finished = decoder->finish(); !finished) return std::unexpected(finished.error());
    }
    reusable = parser.is_done() && parser.keep_alive();
    return body;
  }
};

Pipeline::Pipeline(std::string socketPath, std::chrono::milliseconds exchangeLimit,
                   AnswerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(socketPath), exchangeLimit, limits)) {}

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
                    request.context};
    const Bounds bounds = impl_->boundsFor(pending);
    if (auto stopped = bounds.stopReason()) return failure(stopped->text);
    if (impl_->connection) {
      if (auto written = impl_->write(*impl_->connection, pending.bytes, bounds); !written) {
        return failure(written.error().text);
      }
    }
    impl_->waiting.push_back(std::move(pending));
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
      auto head = readHead(impl_->engine, *impl_->connection, false, bounds, impl_->limits.head,
                           answerBegun);
      if (!head) {
        impl_->drop();
        if (!answerBegun && !fresh && !bounds.stopReason()) continue;
        return failure(head.error().text);
      }
      bool reusable = false;
      auto body = impl_->readBody(*head, bounds, reusable);
      if (!body) {
        impl_->drop();
        return failure(body.error().text);
      }
      if (!reusable) impl_->drop();
      impl_->waiting.pop_front();
      return PipelinedAnswer{head->status.code, std::move(head->status.text), std::move(*body)};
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
