// HTTP/1.1 over a Unix-domain stream socket: whatever host the URL names, every connection goes
// to the one socket. Each exchange (connect, send, answer, body) is bounded by a time limit and,
// when a context is given, by its deadline and cancellation.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/context.hpp"
#include "util/error.hpp"

namespace hv::net {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;                         // "GET", "PUT", ...
  std::string url;                            // absolute: "http://localhost/quarantine/api/v1/..."
  std::vector<Header> headers;                // sent in addition to the client's own
  std::optional<std::string> body;            // present: sent with Content-Length
  std::shared_ptr<const RunContext> context;  // null: only the exchange time limit applies
};

// What a body sink wants after a piece: the rest of the body, or nothing more of it.
enum class BodyWant { More, Nothing };

// Receives a body piece by piece as it arrives, decoded; a failure ends the reading with it.
using BodySink = std::function<Result<BodyWant>(std::string_view piece)>;

class Response {
 public:
  virtual ~Response() = default;
  virtual int statusCode() const = 0;
  // The status line after the protocol version: code, space, reason phrase as sent ("404 Not
  // Found").
  virtual const std::string& status() const = 0;
  virtual const std::vector<Header>& headers() const = 0;
  // First value of a header field, names compared without regard to case.
  virtual std::optional<std::string_view> header(std::string_view name) const = 0;
  // The rest of the body, decoded (gzip, deflate). Bounded like the exchange, and in size (see
  // AnswerLimits). Errors are bare causes ("unexpected EOF", "context canceled", "gzip: invalid
  // header", "answer body larger than 256 MiB", ...).
  virtual Result<std::string> readAll() = 0;
  // Hands the rest of the body, decoded, to `sink` as it arrives, so it is never held whole. Stops
  // at the end of the body, at a failure (the sink's own, or as for readAll), or as soon as the
  // sink wants nothing more: the rest of the answer is then left unread and the connection is not
  // used again. By default the sink is given what readAll returns, in one piece.
  virtual Result<> readBody(const BodySink& sink);
  // Releases the connection; harmless to call twice.
  virtual void close() = 0;
};

// What one answer may make the client hold in memory.
struct AnswerLimits {
  // Status line, header fields and the blank line after them: "server response headers exceeded
  // 10485760 bytes".
  std::size_t head = 10 * 1024 * 1024;
  // A body read whole by readAll, counted decoded: "answer body larger than 256 MiB". Bodies
  // handed on piece by piece are not bounded here.
  std::size_t wholeBody = 256 * 1024 * 1024;
};

class HttpClient {
 public:
  static constexpr std::chrono::milliseconds kExchangeLimit{10'000};

  explicit HttpClient(std::string socketPath,
                      std::chrono::milliseconds exchangeLimit = kExchangeLimit,
                      AnswerLimits limits = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and returns once the answer's status line and headers have arrived; the body
  // is read through the Response. Redirects of a GET or HEAD are followed (to the same socket, at
  // most 10). A redirect answering any other method is an error of kind
  // ErrorKind::kRedirectedWrite: "the service answered 302 Found with Location "/maintenance" to
  // a PUT; not followed". A write is acted on where it was sent or not at all. Errors
  // read `<Method> "<url>": <cause>`, the method written "Get", "Put", "Post", "Delete"; the cause
  // is "dial unix <path>: connect: <reason>", "context canceled", "context deadline exceeded",
  // "timeout: no complete answer within 10s", "EOF", "unexpected EOF", "malformed HTTP ...".
  // Never throws.
  Result<std::unique_ptr<Response>> send(Request request);

  // What the client was made with, for a Pipeline that sends as it does.
  const std::string& socketPath() const;
  std::chrono::milliseconds exchangeLimit() const;
  const AnswerLimits& answerLimits() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hv::net
