/*
 * Reads the head of an HTTP/1.x answer from a connection and returns a parser, ready for the body,
 * with the status text as it was received. Each round finds the end of the status line in the
 * connection's buffer, checks it, puts a plain one of fixed length in its place and then feeds the
 * parser until the header section is done. An informational answer starts another round on the
 * same buffer, so bytes that came in behind it are kept. Failed and stopped reads, as well as the
 * parser's complaints, become texts in readError.
 */
#include "net/answer.hpp"

#include <boost/beast/http/error.hpp>
#include <charconv>

#include "util/quote.hpp"

namespace hv::net::detail {
namespace {

namespace http = boost::beast::http;

constexpr int kMaxInformational = 5;
constexpr std::size_t kStandInLength = 16;  // of the status line the parser is given

Error headerLimitError() {
  return Error{"server response headers exceeded " + std::to_string(kHeaderLimit) + " bytes"};
}

// The code is checked before the version, so a line wrong in both is reported for its code.
// "HTTP/1.1 404 Not Found" gives code 404 and the text "404 Not Found".
Result<StatusLine> parseStatusLine(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos) return fail("malformed HTTP response " + util::quote(line));
  auto version = line.substr(0, space);
  auto rest = line.substr(space + 1);
  // find_first_not_of gives npos when nothing but spaces follows; the clamp then empties `rest`,
  // and the empty code is refused below.
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  auto code = rest.substr(0, rest.find(' '));

  StatusLine status;
  if (code.size() != 3 || !std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; })) {
    return fail("malformed HTTP status code " + util::quote(code));
  }
  std::from_chars(code.data(), code.data() + code.size(), status.code);
  bool http1x = version.size() == 8 && version.starts_with("HTTP/1.") && version[7] >= '0' &&
                version[7] <= '9';
  if (!http1x) return fail("malformed HTTP version " + util::quote(version));
  status.http10 = version[7] == '0';
  status.text = std::string(rest);
  return status;
}

// Reads up to the end of the status line; returns its length including the line end.
Result<std::size_t> readStatusLine(Engine& engine, Connection& connection, const Bounds& bounds) {
  // Bytes already searched, so a line arriving in pieces is not searched again from its start.
  std::size_t scanned = 0;
  for (;;) {
    std::string_view data(static_cast<const char*>(connection.buffer.data().data()),
                          connection.buffer.size());
    auto end = data.find('\n', scanned);
    // `end` counts from 0, so a line of exactly kHeaderLimit bytes, line feed included, still
    // passes.
    if (end != std::string_view::npos && end < kHeaderLimit) return end + 1;
    if (end != std::string_view::npos || data.size() >= kHeaderLimit) {
      return std::unexpected(headerLimitError());
    }
    scanned = data.size();
    auto outcome = readSome(engine.io, connection, bounds);
    if (outcome.stopped || outcome.ec) {
      return std::unexpected(readError(engine, outcome, connection.buffer.size() > 0));
    }
  }
}

// The parser is given a plain status line of the same version and code in place of the one
// received, whose reason phrase may hold anything and which the status text keeps verbatim.
void replaceStatusLine(boost::beast::flat_buffer& buffer, std::size_t lineLength,
                       const StatusLine& status) {
  // Adding 1000 and dropping the first digit keeps leading zeros: code 7 becomes 1007, then "007".
  // The length is thus the same for every three-digit code.
  std::string plain = (status.http10 ? "HTTP/1.0 " : "HTTP/1.1 ") +
                      std::to_string(1000 + status.code).substr(1) + " -\r\n";
  static_assert(std::string_view("HTTP/1.1 200 -\r\n").size() == kStandInLength);
  // Copied out first, because the buffer's storage is overwritten, and perhaps moved, below.
  std::string rest(static_cast<const char*>(buffer.data().data()) + lineLength,
                   buffer.size() - lineLength);
  buffer.consume(buffer.size());
  auto space = buffer.prepare(plain.size() + rest.size());
  auto* out = static_cast<char*>(space.data());
  std::ranges::copy(plain, out);
  std::ranges::copy(rest, out + plain.size());
  buffer.commit(plain.size() + rest.size());
}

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
    if (received > kHeaderLimit) return std::unexpected(headerLimitError());
    if (parser.is_header_done()) return {};
    if (ec && ec != http::error::need_more) {
      Outcome parsed;
      parsed.ec = ec;
      return std::unexpected(readError(engine, parsed, true));
    }
    // Bytes the parser has left in the buffer count too; otherwise a field line without an end
    // could grow past the limit.
    if (received + connection.buffer.size() - standIn > kHeaderLimit) {
      return std::unexpected(headerLimitError());
    }
    auto outcome = readSome(engine.io, connection, bounds);
    if (outcome.stopped || outcome.ec) return std::unexpected(readError(engine, outcome, true));
  }
}

}  // namespace

Error readError(const Engine& engine, const Outcome& outcome, bool answerBegun) {
  if (outcome.stopped) return *outcome.stopped;
  const auto& ec = outcome.ec;
  if (ec == asio::error::eof || ec == http::error::end_of_stream ||
      ec == http::error::partial_message) {
    return Error{answerBegun ? "unexpected EOF" : "EOF"};
  }
  if (ec == http::error::header_limit) return headerLimitError();
  if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension) {
    return Error{"malformed chunked encoding"};
  }
  // Comes after the tests above because their Beast codes share this category; bad_field only
  // serves to name it.
  if (ec.category() == http::make_error_code(http::error::bad_field).category()) {
    return Error{"malformed HTTP response: " + ec.message()};
  }
  return Error{"read unix " + engine.socketPath + ": " + describe(ec)};
}

Result<Head> readHead(Engine& engine, Connection& connection, bool headRequest,
                      const Bounds& bounds, bool& answerBegun) {
  for (int informational = 0;; ++informational) {
    // Five informational answers may precede the final one; a sixth ends the reading here.
    if (informational > kMaxInformational) return fail("too many 1xx informational responses");
    auto lineLength = readStatusLine(engine, connection, bounds);
    answerBegun = answerBegun || connection.buffer.size() > 0;
    if (!lineLength) return std::unexpected(lineLength.error());
    std::string_view line(static_cast<const char*>(connection.buffer.data().data()),
                          *lineLength - 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto status = parseStatusLine(line);
    if (!status) return std::unexpected(status.error());
    // `line` points into the buffer and must not be used from here on; the status holds its own
    // copy of the text.
    replaceStatusLine(connection.buffer, *lineLength, *status);

    auto parser = std::make_unique<Parser>();
    parser->body_limit(boost::none);
    // An answer to HEAD may announce a length but carries no body.
    if (headRequest) parser->skip(true);
    auto fields = readFields(engine, connection, *parser, bounds, *lineLength);
    if (!fields) return std::unexpected(fields.error());
    if (status->code >= 100 && status->code < 200 && status->code != 101) continue;
    return Head{std::move(parser), std::move(*status)};
  }
}

}  // namespace hv::net::detail
