// One request on one connection: its bytes on the wire, and sending it up to the head of its
// answer.
#pragma once

#include <boost/url/url_view.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/detail/answer_head.hpp"
#include "net/detail/connection.hpp"
#include "net/detail/response.hpp"
#include "net/http_client.hpp"

namespace hv::net::detail {

struct Outgoing {
  std::string_view method;
  boost::urls::url_view url;
  const std::vector<Header>& headers;
  const std::optional<std::string>& body;
};

// The request's bytes on the wire, in the order they are sent. The request target and the body are
// left where they are, in the URL and the request: a query or a body can be megabytes long.
struct Wire {
  std::string start;        // the request line up to its target: "PUT "
  std::string_view target;  // path and query
  std::string rest;         // the rest of the head, up to the empty line
  std::string_view body;
};

// Fails on a method, header name or header value that would break the message framing.
Result<Wire> serialize(const Outgoing& request);

// The head of an answer, read after the request's bytes (or what was left of them) were written.
struct Sent {
  Result<Head> head;
  bool answerBegun = false;  // some byte of the answer arrived: a failure is no clean end
  bool requestCut = false;   // the server closed, or answered, before taking the whole request
};

// Writes `pieces` and reads the head of the answer, also when the server answered and closed
// before taking them all. Errors carry no method or URL.
Sent writeAndReadHead(Engine& engine, Connection& connection,
                      std::span<const asio::const_buffer> pieces, const Bounds& bounds,
                      bool headRequest, std::size_t headLimit);

// The Response of an answer whose head is read; its body is decoded unless the request's own
// `headers` asked for the encoded form.
std::unique_ptr<Response> openAnswer(const std::shared_ptr<Engine>& engine,
                                     std::unique_ptr<Connection> connection, Head head,
                                     const std::vector<Header>& headers, const Bounds& bounds,
                                     const AnswerLimits& limits, bool requestCut, Reuse reuse);

// Sends the request (on the kept-alive connection when there is one) and reads the answer up to the
// end of its header section, also when the server answered and closed before taking the whole
// request. Errors carry no method or URL; the caller adds them.
Result<std::unique_ptr<Response>> exchange(const std::shared_ptr<Engine>& engine,
                                           const Outgoing& request, const Bounds& bounds,
                                           const AnswerLimits& limits);

}  // namespace hv::net::detail
