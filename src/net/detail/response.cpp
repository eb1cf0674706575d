// An answer's body, read whole or in pieces through the one reader.
#include "net/detail/response.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <optional>

#include "util/out_of_memory.hpp"

namespace hv::net::detail {
namespace {

namespace http = boost::beast::http;

constexpr std::size_t kBlockSize = 1024 * 1024;

// "answer body larger than 256 MiB"; a limit that is no whole number of mebibytes in bytes.
std::string tooLargeText(std::size_t limit) {
  constexpr std::size_t kMiB = 1024 * 1024;
  return "answer body larger than " + (limit % kMiB == 0 && limit > 0
                                           ? std::to_string(limit / kMiB) + " MiB"
                                           : std::to_string(limit) + " bytes");
}

class ResponseImpl final : public Response {
 public:
  ResponseImpl(std::shared_ptr<Engine> engine, std::unique_ptr<Connection> connection, Head head,
               Bounds bounds, std::size_t wholeBodyLimit, std::size_t headLimit,
               std::vector<Header> headers, std::optional<Encoding> encoding, bool requestCut,
               Reuse reuse)
      : engine_(std::move(engine)),
        connection_(std::move(connection)),
        parser_(std::move(head.parser)),
        bounds_(std::move(bounds)),
        wholeBodyLimit_(wholeBodyLimit),
        headLimit_(headLimit),
        headSize_(head.size),
        status_(std::move(head.status)),
        headers_(std::move(headers)),
        requestCut_(requestCut),
        reuse_(reuse) {
    if (encoding) decoder_ = std::make_unique<Decoder>(*encoding);
  }
  ~ResponseImpl() override { close(); }

  int statusCode() const override { return status_.code; }
  const std::string& status() const override { return status_.text; }
  const std::vector<Header>& headers() const override { return headers_; }
  std::optional<std::string_view> header(std::string_view name) const override {
    for (const auto& h : headers_) {
      if (boost::beast::iequals(h.name, name)) return h.value;
    }
    return std::nullopt;
  }

  // The body is gathered in blocks and joined once at the end: growing one string would copy all
  // of it at each doubling, hundreds of megabytes at a time with no look at the clock between.
  Result<std::string> readAll() override {
    std::vector<std::string> blocks;
    std::size_t total = 0;
    auto read = readBody([&](std::string_view piece) -> Result<BodyWant> {
      if (piece.size() > wholeBodyLimit_ - total) return fail(tooLargeText(wholeBodyLimit_));
      if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < piece.size()) {
        // Each block as large as what came before it, up to kBlockSize: a small body costs one
        // small block.
        blocks.emplace_back().reserve(std::max(piece.size(), std::min(kBlockSize, total)));
      }
      blocks.back().append(piece);
      total += piece.size();
      return BodyWant::More;
    });
    if (!read) return std::unexpected(read.error());
    if (blocks.size() == 1) return std::move(blocks.front());
    std::string body;
    try {
      body.reserve(total);
    } catch (const std::exception& e) {
      return fail(e.what());  // as a failure while reading would be
    }
    for (auto& block : blocks) {
      if (auto stopped = bounds_.stopReason()) return std::unexpected(*stopped);
      body.append(block);
      std::string().swap(block);
    }
    return body;
  }

  Result<> readBody(const BodySink& sink) override {
    if (!connection_) {
      if (bodyRead_) return {};
      return fail("http: read on closed response body");
    }
    Relay relay(sink, decoder_.get(), bounds_);
    parser_->pieces = &relay;
    Result<bool> whole;  // true: read to its end; false: the sink wanted no more
    try {
      whole = pump(relay);
    } catch (const std::bad_alloc&) {
      // The answer, or what is made of it, does not fit in memory.
      whole = std::unexpected(outOfMemory());
    } catch (const std::exception& e) {
      whole = fail(e.what());
    }
    parser_->pieces = nullptr;
    bodyRead_ = whole.has_value();
    release(whole && *whole && parser_->keep_alive());
    if (!whole) return std::unexpected(whole.error());
    return {};
  }

  void close() override {
    if (connection_) release(parser_->is_done() && parser_->keep_alive());
  }

 private:
  // Passes the pieces the parser finds on to the sink, through the decoder when there is one, and
  // remembers why it stopped taking them. The bounds are checked before every piece the sink is
  // given: a few compressed bytes can inflate to gigabytes, all within one read.
  class Relay final : public BodyPieces {
   public:
    Relay(const BodySink& sink, Decoder* decoder, const Bounds& bounds)
        : sink_([&sink, &bounds](std::string_view piece) -> Result<BodyWant> {
            if (auto stopped = bounds.stopReason()) return std::unexpected(*stopped);
            return sink(piece);
          }),
          decoder_(decoder) {}

    bool take(std::string_view piece) override {
      auto want = decoder_ ? decoder_->feed(piece, sink_) : sink_(piece);
      if (!want) {
        failure = want.error();
      } else {
        satisfied = *want == BodyWant::Nothing;
      }
      return !failure && !satisfied;
    }

    Result<> finish() const {
      if (decoder_) return decoder_->finish();
      return {};
    }

    std::optional<Error> failure;
    bool satisfied = false;  // the sink wants nothing more

   private:
    BodySink sink_;
    Decoder* decoder_;
  };

  Error parseError(const ErrorCode& ec) const {
    Outcome parsed;
    parsed.ec = ec;
    return readError(*engine_, parsed, true);
  }

  // Reads large blocks and lets the parser hand the body in them to the relay, without a copy.
  Result<bool> pump(Relay& relay) {
    bool needMore = false;
    while (!parser_->is_done()) {
      if (needMore || connection_->buffer.size() == 0) {
        auto outcome = readSome(engine_->io, *connection_, bounds_, kBodyReadSize);
        if (endsTheStream(outcome)) {
          // Without a length, the body ends with the connection; with one, it ended too soon.
          ErrorCode ec;
          parser_->put_eof(ec);
          if (ec) return std::unexpected(parseError(ec));
          break;
        }
        if (outcome.stopped || outcome.ec) {
          return std::unexpected(readError(*engine_, outcome, true));
        }
      }
      ErrorCode ec;
      auto given = connection_->buffer.data();
      const auto bound = unfinishedBound();
      if (bound && given.size() > bound->limit) given = asio::buffer(given.data(), bound->limit);
      std::size_t taken = parser_->put(given, ec);
      connection_->buffer.consume(taken);
      if (relay.failure) return std::unexpected(*relay.failure);
      if (relay.satisfied) return false;
      needMore = ec == http::error::need_more || (taken == 0 && !ec);
      if (ec && !needMore) return std::unexpected(parseError(ec));
      if (needMore && bound && given.size() >= bound->limit) {
        return std::unexpected(tooLong(*bound));
      }
    }
    if (auto finished = relay.finish(); !finished) return std::unexpected(finished.error());
    return true;
  }

  // How much of the buffer the parser may be given while it waits on a chunk-size line (with its
  // extensions) or, after the last chunk, on the trailer fields: what it waits on stays in the
  // buffer until it is whole, so both are bounded, and the trailers count against the head's
  // bound as further header fields. A parser given that much that still needs more has met the
  // bound.
  struct Unfinished {
    std::size_t limit;
    bool trailers;  // else a size line
  };
  std::optional<Unfinished> unfinishedBound() const {
    if (!parser_->chunked() || parser_->chunkLeft != 0) return std::nullopt;
    std::string_view data(static_cast<const char*>(connection_->buffer.data().data()),
                          connection_->buffer.size());
    const std::size_t lead = data.starts_with("\r\n") ? 2 : 0;  // the end of the chunk before
    const auto lineEnd = data.substr(lead, kChunkLineLimit).find('\n');
    if (lineEnd == std::string_view::npos) return Unfinished{lead + kChunkLineLimit, false};
    // A whole size line: if it is the last chunk's, its trailers follow it.
    const std::size_t budget = headLimit_ - std::min(headSize_, headLimit_);
    return Unfinished{lead + lineEnd + 1 + budget, true};
  }

  Error tooLong(const Unfinished& bound) const {
    if (bound.trailers) {
      return Error{"server response headers and trailers exceeded " + std::to_string(headLimit_) +
                   " bytes"};
    }
    return Error{"server response chunk-size line exceeded " + std::to_string(kChunkLineLimit) +
                 " bytes"};
  }

  // A server that closes with part of our request unread resets the connection; everything it
  // sent before is still delivered, so after a cut request the reset ends its answer as a close
  // would.
  bool endsTheStream(const Outcome& outcome) const {
    if (outcome.stopped) return false;
    return outcome.ec == asio::error::eof ||
           (requestCut_ && outcome.ec == asio::error::connection_reset);
  }

  // A connection whose answer was read to its end, with nothing after it but the answers of
  // requests sent ahead, serves the next request (one that may be repeated; see exchange()).
  void release(bool reusable) {
    // After a request the server answered before taking all of it, the rest of the connection is
    // out of step.
    if (reusable && !requestCut_ && (reuse_.answersFollow || connection_->buffer.size() == 0)) {
      *reuse_.slot = std::move(connection_);
    } else {
      closeSocket(connection_->socket);
      connection_.reset();
    }
  }

  std::shared_ptr<Engine> engine_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<Parser> parser_;
  Bounds bounds_;
  std::size_t wholeBodyLimit_;
  std::size_t headLimit_;
  std::size_t headSize_;
  StatusLine status_;
  std::vector<Header> headers_;
  std::unique_ptr<Decoder> decoder_;
  bool requestCut_;
  Reuse reuse_;
  bool bodyRead_ = false;
};

}  // namespace

std::unique_ptr<Response> makeResponse(std::shared_ptr<Engine> engine,
                                       std::unique_ptr<Connection> connection, Head head,
                                       Bounds bounds, const AnswerLimits& limits,
                                       std::vector<Header> headers,
                                       std::optional<Encoding> encoding, bool requestCut,
                                       Reuse reuse) {
  return std::make_unique<ResponseImpl>(std::move(engine), std::move(connection), std::move(head),
                                        std::move(bounds), limits.wholeBody, limits.head,
                                        std::move(headers), encoding, requestCut, reuse);
}

}  // namespace hv::net::detail
