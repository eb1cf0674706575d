// The parser of one request, bounded so that no field length makes it throw.
#include "sandbox/request_parser.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <new>

namespace hv::sandbox {

namespace http = boost::beast::http;

void RequestParser::on_request_impl(http::verb method, string_view methodString, string_view target,
                                    int version, error_code& ec) {
  // Storing the target or method allocates; a failure is handed back through ec, since an
  // exception would leave the read operation.
  try {
    message_.target(target);
    // An unknown verb has no enumerator to store, and message_.method would throw for it, so the
    // method's own text is kept.
    if (method != http::verb::unknown) {
      message_.method(method);
    } else {
      message_.method_string(methodString);
    }
    message_.version(version);
  } catch (const std::bad_alloc&) {
    ec = http::error::bad_alloc;
  }
}

void RequestParser::on_response_impl(int, string_view, int, error_code& ec) {
  ec = http::error::bad_version;  // never called: this parser reads requests
}

void RequestParser::on_field_impl(http::field name, string_view nameString, string_view value,
                                  error_code& ec) {
  // Tested before the insert, which would throw for a longer field: 65533 bytes pass, 65534 do
  // not.
  if (nameString.size() > kMaxFieldBytes || value.size() > kMaxFieldBytes) {
    // Trailer fields come through this same callback once the header is done, which is how the two
    // are told apart for the refusal's text.
    tooLarge_ = is_header_done() ? TooLarge::kTrailerField : TooLarge::kHeaderField;
    ec = http::error::header_limit;
    return;
  }
  try {
    message_.insert(name, nameString, value);
  } catch (const std::bad_alloc&) {
    ec = http::error::bad_alloc;
  }
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                      error_code& ec) {
  try {
    reader_.init(length, ec);
  } catch (const std::bad_alloc&) {
    ec = http::error::bad_alloc;
  }
}

std::size_t RequestParser::on_body_impl(string_view body, error_code& ec) {
  try {
    return reader_.put(boost::asio::buffer(body.data(), body.size()), ec);
  } catch (const std::bad_alloc&) {
    ec = http::error::bad_alloc;
    // The result is the number of bytes consumed; none were.
    return 0;
  }
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) {
  // Chunks arrive without their framing, so their data joins the same body.
  return on_body_impl(body, ec);
}

void RequestParser::on_finish_impl(error_code& ec) {
  reader_.finish(ec);
}

}  // namespace hv::sandbox
