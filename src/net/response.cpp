/*
 * Holds an HTTP answer whose head is already parsed and reads its body on demand. readAll() pulls
 * the body through the parser in chunks, decodes them if an encoding was given, and then release()
 * either parks the connection in the engine for reuse or closes it. A null connection_ marks that
 * this has happened, so a later close() or the destructor does nothing more.
 */
#include "net/answer.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

namespace hv::net::detail {
namespace {

namespace http = boost::beast::http;

constexpr std::size_t kBodyChunk = 64 * 1024;

class ResponseImpl final : public Response {
 public:
  ResponseImpl(std::shared_ptr<Engine> engine, std::unique_ptr<Connection> connection, Head head,
               Bounds bounds, std::vector<Header> headers, std::optional<Encoding> encoding)
      : engine_(std::move(engine)),
        connection_(std::move(connection)),
        parser_(std::move(head.parser)),
        bounds_(std::move(bounds)),
        status_(std::move(head.status)),
        headers_(std::move(headers)) {
    if (encoding) decoder_ = std::make_unique<Decoder>(*encoding);
  }
  ~ResponseImpl() override { close(); }

  int statusCode() const override { return status_.code; }
  const std::string& status() const override { return status_.text; }
  const std::vector<Header>& headers() const override { return headers_; }
  std::optional<std::string_view> header(std::string_view name) const override {
    for (const auto& h : headers_) {
      // The first match wins, whatever its letter case; the view points into headers_ and lives no
      // longer than this object.
      if (boost::beast::iequals(h.name, name)) return h.value;
    }
    return std::nullopt;
  }

  Result<std::string> readAll() override {
    // After a full read a second call yields an empty string; after a failed read or an early
    // close() it is an error.
    if (!connection_) {
      if (bodyRead_) return std::string();
      return fail("http: read on closed response body");
    }
    Result<std::string> body;
    try {
      body = readToEnd();
    } catch (const std::exception& e) {
      body = fail(e.what());
    }
    bodyRead_ = body.has_value();
    // A decoding error also gives up the connection, even if the parser had reached the end of the
    // answer.
    release(bodyRead_ && parser_->keep_alive());
    return body;
  }

  void close() override {
    // An unread body rules out reuse; an answer that is already complete, such as one without a
    // body, can still pass its connection on.
    if (connection_) release(parser_->is_done() && parser_->keep_alive());
  }

 private:
  Result<std::string> readToEnd() {
    std::string out;
    std::vector<char> chunk(kBodyChunk);
    while (!parser_->is_done()) {
      auto& body = parser_->get().body();
      // The parser writes straight into chunk and lowers size as it does, so both are set again
      // each turn.
      body.data = chunk.data();
      body.size = chunk.size();
      body.more = true;
      auto outcome = runBounded(
          engine_->io, bounds_,
          [&](auto handler) {
            http::async_read_some(connection_->socket, connection_->buffer, *parser_, handler);
          },
          [&] { closeSocket(connection_->socket); });
      // need_buffer only says that chunk is full; the loop empties it and reads on.
      if (outcome.ec == http::error::need_buffer) outcome.ec = {};
      if (outcome.stopped || outcome.ec) return std::unexpected(readError(*engine_, outcome, true));
      // size is now the room left: 65536 - 65036 means 500 bytes arrived.
      std::size_t got = chunk.size() - parser_->get().body().size;
      if (auto fed = append({chunk.data(), got}, out); !fed) return std::unexpected(fed.error());
    }
    if (decoder_) {
      if (auto finished = decoder_->finish(); !finished) return std::unexpected(finished.error());
    }
    return out;
  }

  Result<void> append(std::string_view bytes, std::string& out) {
    if (decoder_) return decoder_->feed(bytes, out);
    out.append(bytes);
    return {};
  }

  // A connection whose answer was read to its end, with nothing after it, serves the next request.
  void release(bool reusable) {
    // Bytes left in the buffer would be taken for the start of the next answer.
    if (reusable && connection_->buffer.size() == 0) {
      engine_->idle = std::move(connection_);
    } else {
      closeSocket(connection_->socket);
      connection_.reset();
    }
  }

  std::shared_ptr<Engine> engine_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<Parser> parser_;
  Bounds bounds_;
  StatusLine status_;
  std::vector<Header> headers_;
  std::unique_ptr<Decoder> decoder_;
  bool bodyRead_ = false;
};

}  // namespace

std::unique_ptr<Response> makeResponse(std::shared_ptr<Engine> engine,
                                       std::unique_ptr<Connection> connection, Head head,
                                       Bounds bounds, std::vector<Header> headers,
                                       std::optional<Encoding> encoding) {
  return std::make_unique<ResponseImpl>(std::move(engine), std::move(connection), std::move(head),
                                        std::move(bounds), std::move(headers), encoding);
}

}  // namespace hv::net::detail
