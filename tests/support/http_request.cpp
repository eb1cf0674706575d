/*
 * Cuts a connection's byte stream into HTTP/1.1 requests. Bytes collect in one buffer; parseHead
 * reads the request line and headers from its front, and next() then frames the body as chunked,
 * by Content-Length, or as empty, and removes the finished request. An incomplete request leaves
 * the buffer as it is, so a later call parses it again from the start. A malformed one sets the
 * error, after which parseHead refuses all further work. head() shows an unfinished request
 * without consuming it.
 */
#include "support/http_request.hpp"

#include <algorithm>
#include <charconv>

#include "support/text.hpp"
#include "util/ascii.hpp"

namespace hv::test {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return util::equalIgnoringAsciiCase(a, b);
}

// Strips spaces and tabs only; a blank text gives an empty view. The result points into the
// caller's storage.
std::string_view trimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The outcome of looking at the front of the buffer: complete (with its length), incomplete, or
// broken.
struct Framed {
  enum class State { Complete, NeedMore, Broken } state;
  std::size_t length = 0;
  std::string problem;
};

Framed needMore() {
  return {Framed::State::NeedMore, 0, {}};
}
Framed broken(std::string problem) {
  return {Framed::State::Broken, 0, std::move(problem)};
}

// Decodes a chunked body starting at `from`; on success `length` is where the message ends.
Framed decodeChunked(std::string_view bytes, std::size_t from, std::string& body) {
  std::size_t at = from;
  for (;;) {
    const auto lineEnd = bytes.find("\r\n", at);
    if (lineEnd == std::string_view::npos) return needMore();
    std::string_view sizeText = bytes.substr(at, lineEnd - at);
    // Drops a chunk extension before parsing: "1a;x=1" leaves "1a", which is 26 bytes in
    // hexadecimal.
    sizeText = trimSpaces(sizeText.substr(0, sizeText.find(';')));
    std::size_t size = 0;
    const auto [end, ec] =
        std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
    // from_chars stops at the first character that is no hex digit, so the end check is what
    // rejects a size such as "5g".
    if (sizeText.empty() || ec != std::errc() || end != sizeText.data() + sizeText.size()) {
      return broken("bad chunk size line " + escaped(bytes.substr(at, lineEnd - at)));
    }
    at = lineEnd + 2;
    if (size == 0) break;
    // The chunk counts only when its closing CRLF is here as well. For "5\r\nhello\r\n" at is 3 by
    // now, so 3 + 5 + 2 = 10 bytes are needed.
    if (bytes.size() < at + size + 2) return needMore();
    if (bytes.substr(at + size, 2) != "\r\n") return broken("chunk data not followed by CRLF");
    body.append(bytes.substr(at, size));
    at += size + 2;
  }
  // Trailer fields, then the empty line.
  for (;;) {
    const auto lineEnd = bytes.find("\r\n", at);
    if (lineEnd == std::string_view::npos) return needMore();
    // A CRLF right at the current position is an empty line, which ends the trailers; other
    // trailer lines are skipped and not kept.
    const bool last = lineEnd == at;
    at = lineEnd + 2;
    if (last) return {Framed::State::Complete, at, {}};
  }
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equalsIgnoringCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::vector<std::string> Request::headerValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& h : headers) {
    if (equalsIgnoringCase(h.name, name)) values.push_back(h.value);
  }
  return values;
}

std::string Request::path() const {
  return target.substr(0, target.find('?'));
}

std::string Request::query() const {
  const auto mark = target.find('?');
  return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

std::string Request::requestLine() const {
  return method + " " + target + " " + version;
}

void PrintTo(const Request& request, std::ostream* out) {
  *out << "request on connection " << request.connection << ": " << escaped(request.raw);
}

std::optional<std::size_t> RequestReader::parseHead(Request& request) {
  if (error_) return std::nullopt;
  const std::string_view bytes = buffer_;
  const auto headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return std::nullopt;

  const std::string_view head = bytes.substr(0, headEnd);
  // Without headers the head holds no CRLF, and min turns npos into the head's size, so the whole
  // head is the request line.
  const auto lineEnd = std::min(head.find("\r\n"), head.size());
  const std::string_view line = head.substr(0, lineEnd);
  const auto firstSpace = line.find(' ');
  const auto lastSpace = line.rfind(' ');
  // Two separate spaces are required. In "GET /x HTTP/1.1" they are at 3 and 6, giving a target of
  // 6 - 3 - 1 = 2 characters. Splitting at the first and last space keeps further spaces inside
  // the target, where a test can see them.
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace) {
    error_ = "bad request line " + escaped(line);
    return std::nullopt;
  }
  request.method = line.substr(0, firstSpace);
  request.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  request.version = line.substr(lastSpace + 1);

  // At the top of each round at stands on the CRLF that ended the previous line, hence the step of
  // 2. The loop ends when a line reaches the end of the head.
  for (std::size_t at = lineEnd; at < head.size();) {
    at += 2;
    const auto end = std::min(head.find("\r\n", at), head.size());
    const std::string_view field = head.substr(at, end - at);
    const auto colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      error_ = "bad header line " + escaped(field);
      return std::nullopt;
    }
    request.headers.push_back(
        {std::string(field.substr(0, colon)), std::string(trimSpaces(field.substr(colon + 1)))});
    at = end;
  }
  // Skips the four bytes of the blank line that closes the head.
  return headEnd + 4;
}

std::optional<Request> RequestReader::head() {
  Request request;
  const auto bodyStart = parseHead(request);
  if (!bodyStart) return std::nullopt;
  request.body = buffer_.substr(*bodyStart);
  request.raw = buffer_;
  return request;
}

std::optional<Request> RequestReader::next() {
  Request request;
  const auto parsed = parseHead(request);
  if (!parsed) return std::nullopt;
  const std::string_view bytes = buffer_;
  const std::size_t bodyStart = *parsed;
  std::size_t end = bodyStart;
  const auto transferEncoding = request.header("Transfer-Encoding");
  // Chunked framing is looked at first, so a Content-Length sent along with it is ignored.
  if (transferEncoding && equalsIgnoringCase(trimSpaces(*transferEncoding), "chunked")) {
    request.chunked = true;
    const Framed framed = decodeChunked(bytes, bodyStart, request.body);
    if (framed.state == Framed::State::NeedMore) return std::nullopt;
    if (framed.state == Framed::State::Broken) {
      error_ = framed.problem;
      return std::nullopt;
    }
    end = framed.length;
  } else if (const auto length = request.header("Content-Length")) {
    std::size_t size = 0;
    const std::string_view text = trimSpaces(*length);
    const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    // Rejects an empty value, a sign, trailing text such as "12x" and a number too large for
    // size_t.
    if (text.empty() || ec != std::errc() || stop != text.data() + text.size()) {
      error_ = "bad Content-Length " + escaped(*length);
      return std::nullopt;
    }
    if (bytes.size() - bodyStart < size) return std::nullopt;
    request.body = bytes.substr(bodyStart, size);
    end = bodyStart + size;
  }

  // bytes is a view of buffer_, so the raw copy has to be taken before the erase. What remains is
  // the start of the next pipelined request.
  request.raw = bytes.substr(0, end);
  buffer_.erase(0, end);
  return request;
}

}  // namespace hv::test
