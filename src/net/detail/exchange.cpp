// One request and its answer head, on a connection kept or new.
#include "net/detail/exchange.hpp"

#include <array>
#include <boost/beast/core/string.hpp>
#include <span>

#include "net/detail/answer_head.hpp"
#include "net/detail/decoding.hpp"
#include "net/detail/response.hpp"
#include "util/quote.hpp"

namespace hv::net::detail {
namespace {

constexpr std::string_view kUserAgent = "hv-cli";

bool isToken(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::ranges::all_of(text, [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

bool isFieldValue(std::string_view text) {
  return std::ranges::none_of(text, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

auto named(std::string_view name) {
  return [name](const Header& h) { return boost::beast::iequals(h.name, name); };
}

bool hasHeader(const std::vector<Header>& headers, std::string_view name) {
  return std::ranges::any_of(headers, named(name));
}

// Framing and identity headers are the client's own; a caller's copies are not sent.
bool isClientOwned(std::string_view name) {
  for (std::string_view owned : {"Host", "Content-Length", "Transfer-Encoding", "Trailer"}) {
    if (boost::beast::iequals(name, owned)) return true;
  }
  return false;
}

bool asksForTransparentDecoding(const std::vector<Header>& headers) {
  return !hasHeader(headers, "Accept-Encoding") && !hasHeader(headers, "Range");
}

bool peerIsGone(const ErrorCode& ec) {
  return ec == asio::error::broken_pipe || ec == asio::error::connection_reset;
}

bool isReplayable(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE";
}

}  // namespace

Result<Wire> serialize(const Outgoing& request) {
  if (!isToken(request.method))
    return fail("net/http: invalid method " + util::quote(request.method));
  for (const auto& h : request.headers) {
    if (!isToken(h.name)) return fail("net/http: invalid header field name " + util::quote(h.name));
    if (!isFieldValue(h.value)) {
      return fail("net/http: invalid header field value for " + util::quote(h.name));
    }
  }
  Wire wire;
  wire.start.append(request.method).append(" ");
  if (request.url.encoded_path().empty()) wire.start.append("/");
  wire.target = request.url.encoded_target();
  std::string& out = wire.rest;
  out.append(" HTTP/1.1\r\nHost: ").append(request.url.encoded_host_and_port()).append("\r\n");
  if (!hasHeader(request.headers, "User-Agent"))
    out.append("User-Agent: ").append(kUserAgent).append("\r\n");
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
  if (asksForTransparentDecoding(request.headers)) out.append("Accept-Encoding: gzip\r\n");
  out.append("\r\n");
  if (request.body) wire.body = *request.body;
  return wire;
}

Sent writeAndReadHead(Engine& engine, Connection& connection,
                      std::span<const asio::const_buffer> pieces, const Bounds& bounds,
                      bool headRequest, std::size_t headLimit) {
  Sent sent;
  auto written = writeRequest(engine.io, connection, pieces, bounds);
  if (written.stopped) {
    sent.head = std::unexpected(*written.stopped);
    return sent;
  }
  std::optional<Error> writeError;
  if (written.ec)
    writeError = Error{"write unix " + engine.socketPath + ": " + describe(written.ec)};
  sent.requestCut = writeError.has_value() || written.cut;
  // A server that will not take the whole request (413, 431) may answer at once, and close or
  // stop reading; its answer says more than the failed or unfinished write. Only a closed peer
  // is read from after a failed write: it cannot keep the reading waiting.
  if (writeError && !peerIsGone(written.ec)) {
    sent.head = std::unexpected(*writeError);
    return sent;
  }
  sent.head = readHead(engine, connection, headRequest, bounds, headLimit, sent.answerBegun);
  if (!sent.head && writeError) sent.head = std::unexpected(*writeError);
  return sent;
}

std::unique_ptr<Response> openAnswer(const std::shared_ptr<Engine>& engine,
                                     std::unique_ptr<Connection> connection, Head head,
                                     const std::vector<Header>& headers, const Bounds& bounds,
                                     const AnswerLimits& limits, bool requestCut, Reuse reuse) {
  std::vector<Header> fields = std::move(head.parser->fields);
  std::optional<Encoding> encoding;
  if (auto found = std::ranges::find_if(fields, named("Content-Encoding"));
      found != fields.end() && asksForTransparentDecoding(headers)) {
    encoding = decodableEncoding(found->value);
  }
  if (encoding) {
    std::erase_if(fields, [](const Header& h) {
      return boost::beast::iequals(h.name, "Content-Encoding") ||
             boost::beast::iequals(h.name, "Content-Length");
    });
  }
  return makeResponse(engine, std::move(connection), std::move(head), bounds, limits,
                      std::move(fields), encoding, requestCut, reuse);
}

Result<std::unique_ptr<Response>> exchange(const std::shared_ptr<Engine>& engine,
                                           const Outgoing& request, const Bounds& bounds,
                                           const AnswerLimits& limits) {
  auto wire = serialize(request);
  if (!wire) return std::unexpected(wire.error());
  const std::array<asio::const_buffer, 4> bytes{asio::buffer(wire->start),
                                                asio::buffer(wire->target),
                                                asio::buffer(wire->rest), asio::buffer(wire->body)};
  for (bool firstTry = true;; firstTry = false) {
    // Only a request that may be repeated goes on a kept-alive connection: one the server dropped
    // meanwhile fails before the answer begins, and the request is then sent again on a new one.
    // Anything else gets a connection of its own, where nothing the server sent for an earlier
    // request, asked or not, can pass for its answer; the kept one is closed.
    auto connection = firstTry ? engine->takeIdle() : nullptr;
    if (!isReplayable(request.method)) connection.reset();
    const bool retryable = connection != nullptr;
    if (!connection) {
      auto connected = connect(*engine, bounds);
      if (!connected) return std::unexpected(connected.error());
      connection = std::move(*connected);
    }

    auto sent = writeAndReadHead(*engine, *connection, std::span(bytes), bounds,
                                 request.method == "HEAD", limits.head);
    if (!sent.head) {
      if (retryable && !sent.answerBegun && !bounds.stopReason()) continue;
      return std::unexpected(sent.head.error());
    }
    return openAnswer(engine, std::move(connection), std::move(*sent.head), request.headers, bounds,
                      limits, sent.requestCut, Reuse{&engine->idle});
  }
}

}  // namespace hv::net::detail
