// Reading an answer: its head (status line and header fields) and, through the Response, its
// body, with every error of malformed, cut or late answers turned into a text.
#pragma once

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/optional/optional.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/connection.hpp"
#include "net/decoding.hpp"
#include "net/http_client.hpp"

namespace hv::net::detail {

// The answer header section may not exceed this many bytes, status line included.
inline constexpr std::size_t kHeaderLimit = 10 * 1024 * 1024;

// Takes the pieces of an answer body as the parser finds them; false stops the reading.
class BodyPieces {
 public:
  virtual bool take(std::string_view piece) = 0;

 protected:
  ~BodyPieces() = default;
};

// A body that is never stored: the parser hands each piece of it to the BodyPieces its value
// points to, straight out of the connection's buffer.
struct PassedBody {
  using value_type = BodyPieces*;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& pieces) : pieces_(pieces) {}

    void init(const boost::optional<std::uint64_t>&, ErrorCode& ec) { ec = {}; }

    template <class Buffers>
    std::size_t put(const Buffers& buffers, ErrorCode& ec) {
      ec = {};
      std::size_t taken = 0;
      for (auto buffer : boost::beast::buffers_range_ref(buffers)) {
        std::string_view piece(static_cast<const char*>(buffer.data()), buffer.size());
        if (!piece.empty() && (pieces_ == nullptr || !pieces_->take(piece))) {
          ec = boost::system::errc::make_error_code(boost::system::errc::operation_canceled);
          return taken;
        }
        taken += piece.size();
      }
      return taken;
    }

    void finish(ErrorCode& ec) { ec = {}; }

   private:
    value_type& pieces_;
  };
};

using Parser = boost::beast::http::response_parser<PassedBody>;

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
