// What the scripted server received: one HTTP/1.1 request exactly as the client sent it, and the
// reader that cuts a connection's byte stream into such requests.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace hv::test {

struct Header {
  std::string name;  // as sent, case kept
  std::string value;

  bool operator==(const Header&) const = default;
};

struct Request {
  std::string method;
  std::string target;   // raw request target, not decoded: "/quarantine/api/v1/accounts/a%2Fb"
  std::string version;  // "HTTP/1.1"
  std::vector<Header> headers;  // in the order sent
  std::string body;             // de-chunked when the client sent it chunked
  bool chunked = false;
  std::string raw;             // every byte of the request, head and body as framed on the wire
  std::size_t connection = 0;  // 0 for the first connection the server accepted, then 1, ...

  // First value of the header, names compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> headerValues(std::string_view name) const;
  // The target before "?" and after it ("" without a query).
  std::string path() const;
  std::string query() const;
  // "GET /x HTTP/1.1"
  std::string requestLine() const;
};

void PrintTo(const Request& request, std::ostream* out);

// Feeds on a connection's bytes and hands out each complete request in turn (pipelined ones too).
class RequestReader {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next complete request, or nothing while more bytes are needed or once the stream is broken.
  std::optional<Request> next();
  // Set when the bytes cannot be an HTTP/1.1 request; says what is wrong.
  const std::optional<std::string>& error() const { return error_; }
  // Bytes received but not yet part of a complete request.
  const std::string& pending() const { return buffer_; }
  // The next request as far as it has come, once its head is whole: the body holds what has
  // arrived of it, undecoded. Nothing is taken from the stream.
  std::optional<Request> head();

 private:
  // Parses the head at the start of the buffer into `request`; the offset of the body, or nothing
  // while more bytes are needed or once the stream is broken.
  std::optional<std::size_t> parseHead(Request& request);

  std::string buffer_;
  std::optional<std::string> error_;
};

}  // namespace hv::test
