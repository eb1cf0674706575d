/*
 * Sends one HTTP/1.1 request over the engine's Unix socket and returns a response whose head is
 * parsed and whose body is still to be read. The request is built as one string, so the same bytes
 * can be written again on a second connection. The status line is parsed by hand and swapped for a
 * plain one; a Beast parser then takes the header fields and later frames the body. Bytes received
 * but not yet used stay in the connection's buffer, where the next stage picks them up. The
 * response owns the connection until the answer is read, fails or is closed, then returns it to
 * the engine's idle slot or closes it.
 */
#include "net/exchange.hpp"

#include <array>
#include <boost/asio/write.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <charconv>

#include "net/decoding.hpp"
#include "net/quote.hpp"

namespace hv::net::detail {
namespace {

namespace http = boost::beast::http;
using Parser = http::response_parser<http::buffer_body>;

constexpr std::string_view kUserAgent = "hv-cli";
// Five 1xx answers may precede the real one; a sixth ends the exchange with an error.
constexpr int kMaxInformational = 5;
constexpr std::size_t kBodyChunk = 64 * 1024;
constexpr std::size_t kStandInLength = 16;  // of the status line the parser is given

// ASCII only and independent of the locale; bytes outside A-Z pass unchanged.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because this form of std::equal reads as many characters of b as a
// has.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// The token syntax of HTTP, used for methods and field names. The test for empty is needed because
// all_of holds for an empty text.
bool isToken(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::ranges::all_of(text, [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

// Refuses control characters except tab; a line break inside a value would otherwise end the field
// early and start another on the wire. An empty value passes.
bool isFieldValue(std::string_view text) {
  return std::ranges::none_of(text, [](char c) {
    // Where char is signed, a byte such as 0xE9 would be -23 and count as below 0x20; unsigned, it
    // is 233 and is accepted.
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool hasHeader(const std::vector<Header>& headers, std::string_view name) {
  return std::ranges::any_of(headers,
                             [&](const Header& h) { return equalsIgnoreCase(h.name, name); });
}

// Framing and identity headers are the client's own; a caller's copies are not sent.
bool isClientOwned(std::string_view name) {
  for (std::string_view owned : {"Host", "Content-Length", "Transfer-Encoding", "Trailer"}) {
    if (equalsIgnoreCase(name, owned)) return true;
  }
  return false;
}

// Asked twice, by serialize to offer gzip and by exchange to decode the answer, so that both
// decide alike. A caller who sets Accept-Encoding gets the body as sent; with Range, the answer
// may be a slice of an encoded body, which does not decode by itself.
bool asksForTransparentDecoding(const Outgoing& request) {
  return !hasHeader(request.headers, "Accept-Encoding") && !hasHeader(request.headers, "Range");
}

Error headerLimitError() {
  return Error{"server response headers exceeded " + std::to_string(kHeaderLimit) + " bytes"};
}

// Read errors before the answer's first byte differ from those in the middle of it.
Error readError(const Engine& engine, const Outcome& outcome, bool answerBegun) {
  // A stop by the bounds comes first: the socket error beside it would only be a consequence of
  // the stop.
  if (outcome.stopped) return *outcome.stopped;
  const auto& ec = outcome.ec;
  if (ec == asio::error::eof || ec == http::error::end_of_stream ||
      ec == http::error::partial_message) {
    return Error{answerBegun ? "unexpected EOF" : "EOF"};
  }
  // This error and the chunk errors below belong to the parser's category too, so they must be
  // tested before the general case for that category.
  if (ec == http::error::header_limit) return headerLimitError();
  if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension) {
    return Error{"malformed chunked encoding"};
  }
  if (ec.category() == http::make_error_code(http::error::bad_field).category()) {
    return Error{"malformed HTTP response: " + ec.message()};
  }
  return Error{"read unix " + engine.socketPath + ": " + describe(ec)};
}

struct StatusLine {
  int code = 0;
  std::string text;  // "404 Not Found": everything after the version
  bool http10 = false;
};

// Splits "HTTP/1.1 404 Not Found" into version "HTTP/1.1", code 404 and text "404 Not Found". The
// reason phrase may be missing: "HTTP/1.1 200" gives the text "200". The code is checked before
// the version, so a line wrong in both is reported for its code.
Result<StatusLine> parseStatusLine(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos) return fail("malformed HTTP response " + quote(line));
  auto version = line.substr(0, space);
  auto rest = line.substr(space + 1);
  // When only spaces follow the version, find_first_not_of gives npos; the minimum with the size
  // then empties rest, and the code check below refuses it.
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  auto code = rest.substr(0, rest.find(' '));

  StatusLine status;
  if (code.size() != 3 || !std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; })) {
    return fail("malformed HTTP status code " + quote(code));
  }
  // Needs no error check: the code is known to be exactly three digits.
  std::from_chars(code.data(), code.data() + code.size(), status.code);
  bool http1x = version.size() == 8 && version.starts_with("HTTP/1.") && version[7] >= '0' &&
                version[7] <= '9';
  if (!http1x) return fail("malformed HTTP version " + quote(version));
  status.http10 = version[7] == '0';
  status.text = std::string(rest);
  return status;
}

// Reads up to the end of the status line; returns its length including the line end.
Result<std::size_t> readStatusLine(Engine& engine, Connection& connection, const Bounds& bounds) {
  // Where the last search ended, so that a line arriving in small pieces is not searched from its
  // start each time.
  std::size_t scanned = 0;
  for (;;) {
    std::string_view data(static_cast<const char*>(connection.buffer.data().data()),
                          connection.buffer.size());
    auto end = data.find('\n', scanned);
    // For "HTTP/1.1 200 OK\r\n" the line feed is at index 16 and the length returned is 17.
    // Nothing is consumed: the line stays in the buffer for the caller.
    if (end != std::string_view::npos && end < kHeaderLimit) return end + 1;
    if (end != std::string_view::npos || data.size() >= kHeaderLimit) {
      return std::unexpected(headerLimitError());
    }
    scanned = data.size();
    auto outcome = readSome(engine.io, connection, bounds);
    if (outcome.stopped || outcome.ec) {
      // A part of a status line already counts as a begun answer, which turns "EOF" into
      // "unexpected EOF".
      return std::unexpected(readError(engine, outcome, connection.buffer.size() > 0));
    }
  }
}

// The parser is given a plain status line of the same version and code in place of the one
// received, whose reason phrase may hold anything and which the status text keeps verbatim.
void replaceStatusLine(boost::beast::flat_buffer& buffer, std::size_t lineLength,
                       const StatusLine& status) {
  // Adding 1000 and dropping the first digit keeps leading zeros: code 7 becomes 1007, then "007".
  // The line thus has the same length for every three-digit code.
  std::string plain = (status.http10 ? "HTTP/1.0 " : "HTTP/1.1 ") +
                      std::to_string(1000 + status.code).substr(1) + " -\r\n";
  static_assert(std::string_view("HTTP/1.1 200 -\r\n").size() == kStandInLength);
  // Copied out first, because consume and prepare may reuse or move the memory these bytes lie in.
  std::string rest(static_cast<const char*>(buffer.data().data()) + lineLength,
                   buffer.size() - lineLength);
  buffer.consume(buffer.size());
  auto space = buffer.prepare(plain.size() + rest.size());
  auto* out = static_cast<char*>(space.data());
  std::ranges::copy(plain, out);
  std::ranges::copy(rest, out + plain.size());
  buffer.commit(plain.size() + rest.size());
}

// A non-null connection_ means the answer is still open. Every way out, whether success, failure
// or close, goes through release, which leaves it null, so the connection is given up only once.
class ResponseImpl final : public Response {
 public:
  ResponseImpl(std::shared_ptr<Engine> engine, std::unique_ptr<Connection> connection,
               std::unique_ptr<Parser> parser, Bounds bounds, StatusLine status,
               std::vector<Header> headers, std::optional<Encoding> encoding)
      : engine_(std::move(engine)),
        connection_(std::move(connection)),
        parser_(std::move(parser)),
        bounds_(std::move(bounds)),
        status_(std::move(status)),
        headers_(std::move(headers)) {
    if (encoding) decoder_ = std::make_unique<Decoder>(*encoding);
  }
  ~ResponseImpl() override { close(); }

  int statusCode() const override { return status_.code; }
  const std::string& status() const override { return status_.text; }
  const std::vector<Header>& headers() const override { return headers_; }
  // The view points into headers_ and is valid only as long as this response. Of repeated fields
  // the first is returned.
  std::optional<std::string_view> header(std::string_view name) const override {
    for (const auto& h : headers_) {
      if (equalsIgnoreCase(h.name, name)) return h.value;
    }
    return std::nullopt;
  }

  // After a full read, a further call returns an empty string; after a failure or an early close
  // it is an error, so a cut body cannot pass for an empty one.
  Result<std::string> readAll() override {
    if (!connection_) {
      if (bodyRead_) return std::string();
      return fail("http: read on closed response body");
    }
    std::string out;
    std::vector<char> chunk(kBodyChunk);
    while (!parser_->is_done()) {
      auto& body = parser_->get().body();
      // The parser writes into this chunk and moves data and size forward as it does, so both are
      // set anew before each read.
      body.data = chunk.data();
      body.size = chunk.size();
      body.more = true;
      auto outcome = runBounded(
          engine_->io, bounds_,
          [&](auto handler) {
            http::async_read_some(connection_->socket, connection_->buffer, *parser_, handler);
          },
          [&] { closeSocket(connection_->socket); });
      // The parser leaves the unused room in size: of 65536 bytes with 65000 left, 536 were
      // filled.
      std::size_t got = chunk.size() - parser_->get().body().size;
      // Beast reports need_buffer when the chunk is full; that only asks for another round, which
      // the loop gives.
      if (outcome.ec == http::error::need_buffer) outcome.ec = {};
      if (outcome.stopped || outcome.ec) {
        release(false);
        return std::unexpected(readError(*engine_, outcome, true));
      }
      if (auto fed = append({chunk.data(), got}, out); !fed) {
        release(false);
        return std::unexpected(fed.error());
      }
    }
    if (decoder_) {
      // The message can be complete for the parser while the decoder still finds its data wrong or
      // cut short, so the decoder has the last word before the body counts as read.
      if (auto finished = decoder_->finish(); !finished) {
        release(false);
        return std::unexpected(finished.error());
      }
    }
    bodyRead_ = true;
    release(parser_->keep_alive());
    return out;
  }

  void close() override {
    // An unread rest of the body would be taken for the next answer, so the connection is kept
    // only when the parser has reached the end. An answer without a body, as to HEAD, is at its
    // end already.
    if (connection_) release(parser_->is_done() && parser_->keep_alive());
  }

 private:
  Result<void> append(std::string_view bytes, std::string& out) {
    if (decoder_) return decoder_->feed(bytes, out);
    out.append(bytes);
    return {};
  }

  // A connection whose answer was read to its end, with nothing after it, serves the next request.
  void release(bool reusable) {
    // Bytes left in the buffer belong to no request sent here; on a kept connection they would be
    // read as the start of the next answer.
    if (reusable && connection_->buffer.size() == 0) {
      engine_->idle = std::move(connection_);
    } else {
      closeSocket(connection_->socket);
      connection_.reset();
    }
  }

  // Declared before connection_, so this reference to the engine is dropped only after the
  // connection is destroyed.
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<Parser> parser_;
  Bounds bounds_;
  StatusLine status_;
  std::vector<Header> headers_;
  std::unique_ptr<Decoder> decoder_;
  bool bodyRead_ = false;
};

// Feeds the parser until the header section is complete. The parser's own limit does not bound
// a header that arrives in pieces, so the bytes received are counted here.
Result<void> readFields(Engine& engine, Connection& connection, Parser& parser,
                        const Bounds& bounds, std::size_t statusLineLength) {
  parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit + kStandInLength));
  std::size_t received = statusLineLength;
  std::size_t standIn = kStandInLength;  // part of the buffer that was not received as such
  for (;;) {
    ErrorCode ec;
    auto taken = parser.put(connection.buffer.data(), ec);
    connection.buffer.consume(taken);
    auto ours = std::min(taken, standIn);
    standIn -= ours;
    received += taken - ours;
    // Checked before the header counts as done, so a section that is complete but too long is
    // refused as well.
    if (received > kHeaderLimit) return std::unexpected(headerLimitError());
    if (parser.is_header_done()) return {};
    if (ec && ec != http::error::need_more) {
      Outcome parsed;
      parsed.ec = ec;
      return std::unexpected(readError(engine, parsed, true));
    }
    if (received + connection.buffer.size() - standIn > kHeaderLimit) {
      return std::unexpected(headerLimitError());
    }
    auto outcome = readSome(engine.io, connection, bounds);
    if (outcome.stopped || outcome.ec) return std::unexpected(readError(engine, outcome, true));
  }
}

// The parser is held by pointer because Beast's parsers cannot be moved, and it must live on in
// the response to read the body.
struct Head {
  std::unique_ptr<Parser> parser;
  StatusLine status;
};

// Reads status line and header fields, skipping informational (1xx) answers.
Result<Head> readHead(Engine& engine, Connection& connection, const Outgoing& request,
                      const Bounds& bounds, bool& answerBegun) {
  for (int informational = 0;; ++informational) {
    if (informational > kMaxInformational) return fail("too many 1xx informational responses");
    auto lineLength = readStatusLine(engine, connection, bounds);
    // Set before the error is looked at, since exchange needs it on failure too. Once true it
    // stays true: an informational answer also shows that the server took up the request.
    answerBegun = answerBegun || connection.buffer.size() > 0;
    if (!lineLength) return std::unexpected(lineLength.error());
    std::string_view line(static_cast<const char*>(connection.buffer.data().data()),
                          *lineLength - 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto status = parseStatusLine(line);
    if (!status) return std::unexpected(status.error());
    // line points into the buffer and is invalid after this; status holds its own copy of the
    // text.
    replaceStatusLine(connection.buffer, *lineLength, *status);

    // Each head needs a new parser, because one parser reads a single message.
    auto parser = std::make_unique<Parser>();
    // Lifts Beast's default limit on the size of a body.
    parser->body_limit(boost::none);
    // An answer to HEAD may carry a Content-Length but has no body; without this the parser would
    // wait for bytes that never come.
    if (request.method == "HEAD") parser->skip(true);
    auto fields = readFields(engine, connection, *parser, bounds, *lineLength);
    if (!fields) return std::unexpected(fields.error());
    // 101 is returned as a final answer: what follows it is no longer HTTP/1.1, so no further head
    // may be awaited.
    if (status->code >= 100 && status->code < 200 && status->code != 101) continue;
    return Head{std::move(parser), std::move(*status)};
  }
}

// Methods that only read. PUT and DELETE are left out, so a write that may have reached the server
// is not sent twice. The comparison is exact: "get" is not replayable.
bool isReplayable(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE";
}

}  // namespace

Result<std::string> serialize(const Outgoing& request) {
  if (!isToken(request.method)) return fail("net/http: invalid method " + quote(request.method));
  for (const auto& h : request.headers) {
    if (!isToken(h.name)) return fail("net/http: invalid header field name " + quote(h.name));
    if (!isFieldValue(h.value)) {
      return fail("net/http: invalid header field value for " + quote(h.name));
    }
  }
  std::string out;
  out.append(request.method).append(" ");
  auto path = request.url.encoded_path();
  out.append(path.empty() ? std::string_view("/") : std::string_view(path));
  if (request.url.has_query()) out.append("?").append(request.url.encoded_query());
  out.append(" HTTP/1.1\r\nHost: ").append(request.url.encoded_host_and_port()).append("\r\n");
  if (!hasHeader(request.headers, "User-Agent"))
    out.append("User-Agent: ").append(kUserAgent).append("\r\n");
  // These methods normally carry a body, so its absence is stated as "Content-Length: 0"; a GET
  // without a body gets no such field.
  bool bodyExpected =
      request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
  if (request.body || bodyExpected) {
    out.append("Content-Length: ")
        .append(std::to_string(request.body ? request.body->size() : 0))
        .append("\r\n");
  }
  for (const auto& h : request.headers) {
    if (!isClientOwned(h.name)) out.append(h.name).append(": ").append(h.value).append("\r\n");
  }
  if (asksForTransparentDecoding(request)) out.append("Accept-Encoding: gzip\r\n");
  out.append("\r\n");
  if (request.body) out.append(*request.body);
  return out;
}

Result<std::unique_ptr<Response>> exchange(const std::shared_ptr<Engine>& engine,
                                           const Outgoing& request, const Bounds& bounds) {
  auto bytes = serialize(request);
  if (!bytes) return std::unexpected(bytes.error());
  // Runs at most twice: the second round takes no idle connection, so reused and with it retryable
  // are false and every failure returns.
  for (bool firstTry = true;; firstTry = false) {
    auto connection = firstTry ? engine->takeIdle() : nullptr;
    bool reused = connection != nullptr;
    if (!connection) {
      auto connected = connect(*engine, bounds);
      if (!connected) return std::unexpected(connected.error());
      connection = std::move(*connected);
    }
    // A kept-alive connection the server dropped meanwhile fails before the answer begins; such a
    // request is sent again on a new connection when repeating it does no harm.
    bool retryable = reused && isReplayable(request.method);

    auto written = runBounded(
        engine->io, bounds,
        [&](auto handler) { asio::async_write(connection->socket, asio::buffer(*bytes), handler); },
        [&] { closeSocket(connection->socket); });
    // Tested before any retry: once the time limit or the caller has stopped the exchange, a new
    // connection would not help.
    if (written.stopped) return std::unexpected(*written.stopped);
    if (written.ec) {
      if (retryable) continue;
      return fail("write unix " + engine->socketPath + ": " + describe(written.ec));
    }

    bool answerBegun = false;
    auto head = readHead(*engine, *connection, request, bounds, answerBegun);
    if (!head) {
      // Once a byte of the answer has arrived, the server has taken up the request, so the failure
      // is reported and the request is not repeated.
      if (retryable && !answerBegun && !bounds.stopReason()) continue;
      return std::unexpected(head.error());
    }

    // Refers into the parser, so the fields are copied into strings that do not depend on it.
    const auto& message = head->parser->get();
    std::vector<Header> headers;
    for (const auto& field : message) {
      headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    std::optional<Encoding> encoding;
    if (auto found = message.find(http::field::content_encoding);
        found != message.end() && asksForTransparentDecoding(request)) {
      encoding = decodableEncoding(found->value());
    }
    if (encoding) {
      // The caller gets decoded bytes, for which neither the encoding nor the encoded length
      // holds. Only the caller's list changes; the parser keeps its own fields and still frames
      // the body by them.
      std::erase_if(headers, [](const Header& h) {
        return equalsIgnoreCase(h.name, "Content-Encoding") ||
               equalsIgnoreCase(h.name, "Content-Length");
      });
    }
    return std::make_unique<ResponseImpl>(engine, std::move(connection), std::move(head->parser),
                                          bounds, std::move(head->status), std::move(headers),
                                          encoding);
  }
}

}  // namespace hv::net::detail
