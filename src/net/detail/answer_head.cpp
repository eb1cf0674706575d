// An answer's status line and header fields, read within their bounds.
#include "net/detail/answer_head.hpp"

#include <boost/beast/http/error.hpp>
#include <charconv>
#include <limits>

#include "util/quote.hpp"

namespace hv::net::detail {
namespace {

namespace http = boost::beast::http;

constexpr int kMaxInformational = 5;

[[gnu::cold]] Error headLimitError(std::size_t limit) {
  return Error{"server response headers exceeded " + std::to_string(limit) + " bytes"};
}

// The view is good only until the buffer is next read into or consumed, so callers take a new one
// after each read and keep offsets in between.
std::string_view received(const Connection& connection) {
  return {static_cast<const char*>(connection.buffer.data().data()), connection.buffer.size()};
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Several spaces may stand before the code: "HTTP/1.0  404 Not Found" gives the text "404 Not
// Found" with http10 set. The version is checked last, after the code.
Result<StatusLine> parseStatusLine(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos) return fail("malformed HTTP response " + util::quote(line));
  auto version = line.substr(0, space);
  auto rest = line.substr(space + 1);
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  auto code = rest.substr(0, rest.find(' '));

  StatusLine status;
  if (code.size() != 3 || !std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; })) {
    return fail("malformed HTTP status code " + util::quote(code));
  }
  // Cannot fail after the check above: three digits fit an int, so the result is not looked at.
  std::from_chars(code.data(), code.data() + code.size(), status.code);
  bool http1x = version.size() == 8 && version.starts_with("HTTP/1.") && version[7] >= '0' &&
                version[7] <= '9';
  if (!http1x) return fail("malformed HTTP version " + util::quote(version));
  status.http10 = version[7] == '0';
  status.text = std::string(rest);
  return status;
}

// Reads until the buffer holds a line feed at or after `from`, and returns its offset. The whole
// head, up to that line feed, must fit in `limit` bytes.
Result<std::size_t> readLineEnd(Engine& engine, Connection& connection, const Bounds& bounds,
                                std::size_t from, std::size_t limit) {
  // Searching resumes where the last round stopped, so bytes already seen are not searched again.
  for (std::size_t scanned = from;;) {
    auto data = received(connection);
    auto end = data.find('\n', scanned);
    // Offsets count from the start of the buffer, not from `from`, so all lines of a head share
    // one limit. With a limit of 100, a line feed at offset 99 is the last that passes.
    if (end != std::string_view::npos && end < limit) return end;
    if (end != std::string_view::npos || data.size() >= limit) {
      return std::unexpected(headLimitError(limit));
    }
    scanned = data.size();
    auto outcome = readSome(engine.io, connection, bounds);
    if (outcome.stopped || outcome.ec) {
      return std::unexpected(readError(engine, outcome, connection.buffer.size() > 0));
    }
  }
}

std::string_view withoutCarriageReturn(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The head as the parser takes it: a plain status line of the same version and code in place of
// the one received (whose reason phrase may hold anything; the status text keeps it verbatim),
// every line ended by CRLF, and folded field values joined into one line by a space.
std::string canonicalHead(const StatusLine& status, std::string_view fieldLines) {
  // The sum keeps three digits: code 42, received as "042", becomes 1042 and then "042".
  std::string out = (status.http10 ? "HTTP/1.0 " : "HTTP/1.1 ") +
                    std::to_string(1000 + status.code).substr(1) + " -\r\n";
  // The extra eighth leaves room for carriage returns added to bare LF lines; it is an estimate,
  // and the string still grows if need be.
  out.reserve(out.size() + fieldLines.size() + fieldLines.size() / 8);
  bool inField = false;
  // `fieldLines` must end with its blank line, as readHead cuts it, because the loop moves on only
  // past line feeds. "A: 1\n  2\r\n\r\n" comes out as "A: 1 2\r\n\r\n".
  while (!fieldLines.empty()) {
    auto end = fieldLines.find('\n');
    auto line = withoutCarriageReturn(fieldLines.substr(0, end));
    fieldLines.remove_prefix(std::min(end + 1, fieldLines.size()));
    if (line.empty()) break;
    // A first line that starts with a blank has no field to continue and goes to the parser as it
    // is.
    if (inField && isBlank(line.front())) {
      // Takes back the CRLF of the line before, which each appended line ends with.
      out.resize(out.size() - 2);
      while (isBlank(out.back())) out.pop_back();
      while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
      out.push_back(' ');
    }
    out.append(line).append("\r\n");
    inField = true;
  }
  return out.append("\r\n");
}

}  // namespace

void Parser::on_field_impl(Field, string_view name, string_view value, ErrorCode&) {
  if (headRead) return;
  std::string_view text(value.data(), value.size());
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  // Copies, because the views point into the head string that parseHead drops on return. Repeated
  // names stay separate entries.
  fields.push_back({std::string(name), std::string(text)});
}

std::size_t Parser::pass(string_view body, ErrorCode& ec) {
  // A body piece with nobody to take it is refused like one that was declined: the parser stops
  // with operation_canceled and counts no byte of it as taken. `pieces` must therefore be set
  // before the body is read.
  if (!body.empty() && (pieces == nullptr || !pieces->take({body.data(), body.size()}))) {
    ec = boost::system::errc::make_error_code(boost::system::errc::operation_canceled);
    return 0;
  }
  return body.size();
}

namespace {

// Hands the parser the whole head at once; what follows it stays in the buffer for the body.
Result<std::unique_ptr<Parser>> parseHead(Engine& engine, const StatusLine& status,
                                          std::string_view fieldLines, bool headRequest) {
  auto head = canonicalHead(status, fieldLines);
  auto parser = std::make_unique<Parser>();
  // readLineEnd has already held the head to its limit; Beast's smaller default must not refuse it
  // a second time.
  parser->header_limit(std::numeric_limits<std::uint32_t>::max());
  parser->body_limit(boost::none);
  if (headRequest) parser->skip(true);
  ErrorCode ec;
  parser->put(asio::buffer(head), ec);
  // A head the parser does not find complete is an error here, since no more of it will come.
  if (!ec && !parser->is_header_done()) ec = http::error::need_more;
  if (ec) {
    Outcome parsed;
    parsed.ec = ec;
    return std::unexpected(readError(engine, parsed, true));
  }
  return parser;
}

}  // namespace

[[gnu::cold]] Error readError(const Engine& engine, const Outcome& outcome, bool answerBegun) {
  if (outcome.stopped) return *outcome.stopped;
  const auto& ec = outcome.ec;
  if (ec == asio::error::eof || ec == http::error::end_of_stream ||
      ec == http::error::partial_message) {
    return Error{answerBegun ? "unexpected EOF" : "EOF"};
  }
  if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension) {
    return Error{"malformed chunked encoding"};
  }
  // Must follow the more specific tests, whose Beast codes belong to the same category and would
  // otherwise get this general text.
  if (ec.category() == http::make_error_code(http::error::bad_field).category()) {
    return Error{"malformed HTTP response: " + ec.message()};
  }
  return Error{"read unix " + engine.socketPath + ": " + describe(ec)};
}

Result<Head> readHead(Engine& engine, Connection& connection, bool headRequest,
                      const Bounds& bounds, std::size_t headLimit, bool& answerBegun) {
  for (int informational = 0;; ++informational) {
    if (informational > kMaxInformational) return fail("too many 1xx informational responses");
    auto statusEnd = readLineEnd(engine, connection, bounds, 0, headLimit);
    // Set before the error is looked at, so the caller learns of a begun answer even when its
    // status line failed. Once true it stays true.
    answerBegun = answerBegun || connection.buffer.size() > 0;
    if (!statusEnd) return std::unexpected(statusEnd.error());
    // Checked before the fields are awaited, so a malformed status line fails at once.
    auto status =
        parseStatusLine(withoutCarriageReturn(received(connection).substr(0, *statusEnd)));
    if (!status) return std::unexpected(status.error());

    // Lines end in CRLF or, as some servers write them, in a bare LF; a blank line ends the head.
    std::size_t lineStart = *statusEnd + 1;
    for (;;) {
      auto lineEnd = readLineEnd(engine, connection, bounds, lineStart, headLimit);
      if (!lineEnd) return std::unexpected(lineEnd.error());
      auto line = received(connection).substr(lineStart, *lineEnd - lineStart);
      // After the blank line this is the size of the whole head. For "HTTP/1.1 200 OK\r\nA:
      // 1\r\n\r\n" the line feeds are at 16, 22 and 24, so it ends as 25 and the field lines are
      // the 8 bytes from 17.
      lineStart = *lineEnd + 1;
      if (withoutCarriageReturn(line).empty()) break;
    }
    auto fieldLines = received(connection).substr(*statusEnd + 1, lineStart - *statusEnd - 1);
    auto parser = parseHead(engine, *status, fieldLines, headRequest);
    if (!parser) return std::unexpected(parser.error());
    // Only now, as `fieldLines` points into the buffer. The next head, if this one is
    // informational, starts at offset 0 with the full limit again.
    connection.buffer.consume(lineStart);
    // 101 is final although it is a 1xx code: the connection changes protocol after it, and no
    // further answer head follows.
    if (status->code >= 100 && status->code < 200 && status->code != 101) continue;
    (*parser)->headRead = true;
    return Head{std::move(*parser), std::move(*status), lineStart};
  }
}

}  // namespace hv::net::detail
