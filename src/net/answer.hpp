// Reading an answer: its head (status line and header fields) and, through the Response, its
// body, with every error of malformed, cut or late answers turned into a text.
#pragma once

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/connection.hpp"
#include "net/decoding.hpp"
#include "net/http_client.hpp"

namespace hv::net::detail {

// The answer header section may not exceed this many bytes, status line included.
inline constexpr std::size_t kHeaderLimit = 10 * 1024 * 1024;

using Parser = boost::beast::http::response_parser<boost::beast::http::buffer_body>;

struct StatusLine {
  int code = 0;
  std::string text;  // "404 Not Found": everything after the version
  bool http10 = false;
};

struct Head {
  std::unique_ptr<Parser> parser;  // holds the header fields; reads the body next
  StatusLine status;
};

// Reads status line and header fields, skipping informational (1xx) answers. `answerBegun` tells
// whether any byte of the answer arrived, which decides between "EOF" and "unexpected EOF".
Result<Head> readHead(Engine& engine, Connection& connection, bool headRequest,
                      const Bounds& bounds, bool& answerBegun);

// The text of a failed or stopped read.
Error readError(const Engine& engine, const Outcome& outcome, bool answerBegun);

// The Response over `connection`, reading the body announced by `head`, decoded when `encoding`
// is set; `headers` are the fields callers see.
std::unique_ptr<Response> makeResponse(std::shared_ptr<Engine> engine,
                                       std::unique_ptr<Connection> connection, Head head,
                                       Bounds bounds, std::vector<Header> headers,
                                       std::optional<Encoding> encoding);

}  // namespace hv::net::detail
