// Reading an answer's head (status line and header fields) and the parser that then hands its body
// on, with every error of malformed, cut or late answers turned into a text.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <boost/optional/optional.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/detail/connection.hpp"
#include "net/http_client.hpp"

namespace hv::net::detail {

// Takes the pieces of an answer body as the parser finds them; false stops the reading.
class BodyPieces {
 public:
  virtual bool take(std::string_view piece) = 0;

 protected:
  ~BodyPieces() = default;
};

// Parses an answer whose head arrives already whole and in canonical form (see readHead), keeping
// its fields in order of arrival, values of any length, and handing each piece of the body to
// `pieces` straight out of the connection's buffer.
class Parser final : public boost::beast::http::basic_parser<false> {
 public:
  std::vector<Header> fields;
  BodyPieces* pieces = nullptr;
  // Set once the head is read: fields after it are trailers, which are bounded but not kept.
  bool headRead = false;
  // Bytes of the current chunk still to come; 0 while a chunk-size line (or, after the last
  // chunk, the trailers) is awaited.
  std::uint64_t chunkLeft = 0;

 private:
  using string_view = boost::beast::string_view;
  using Field = boost::beast::http::field;
  using Verb = boost::beast::http::verb;

  void on_request_impl(Verb, string_view, string_view, int, ErrorCode&) override {}
  void on_response_impl(int, string_view, int, ErrorCode&) override {}
  void on_field_impl(Field, string_view name, string_view value, ErrorCode&) override;
  void on_header_impl(ErrorCode&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, ErrorCode&) override {}
  std::size_t on_body_impl(string_view body, ErrorCode& ec) override { return pass(body, ec); }
  void on_chunk_header_impl(std::uint64_t size, string_view, ErrorCode&) override {
    chunkLeft = size;
  }
  std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, ErrorCode& ec) override {
    const std::size_t taken = pass(body, ec);
    chunkLeft = remain - taken;
    return taken;
  }
  void on_finish_impl(ErrorCode&) override {}

  std::size_t pass(string_view body, ErrorCode& ec);
};

struct StatusLine {
  int code = 0;
  std::string text;  // "404 Not Found": everything after the version
  bool http10 = false;
};

struct Head {
  std::unique_ptr<Parser> parser;  // holds the header fields; reads the body next
  StatusLine status;
  std::size_t size = 0;  // bytes on the wire, up to and with the blank line
};

// The longest chunk-size line (the size, its extensions and the line end) a body may hold.
inline constexpr std::size_t kChunkLineLimit = 4 * 1024;

// Reads status line and header fields, skipping informational (1xx) answers. `answerBegun` tells
// whether any byte of the answer arrived, which decides between "EOF" and "unexpected EOF".
// Lines may end in CRLF or in a bare LF; `headLimit` bounds the head: status line, fields and the
// blank line after them.
Result<Head> readHead(Engine& engine, Connection& connection, bool headRequest,
                      const Bounds& bounds, std::size_t headLimit, bool& answerBegun);

// The text of a failed or stopped read.
[[gnu::cold]] Error readError(const Engine& engine, const Outcome& outcome, bool answerBegun);

}  // namespace hv::net::detail
