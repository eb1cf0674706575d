// The parser of one request. Beast's own parser throws when a single field is longer than its
// field table can hold (a 16-bit offset), and that exception escapes the read operation into the
// event loop; this one reports such a field as an error, for an answer of 431.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace hv::sandbox {

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  // The longest field name or value the field table takes.
  static constexpr std::size_t kMaxFieldBytes = 65'533;

  // Which part of the request held a field too long to keep, once parsing failed for it.
  enum class TooLarge { kNone, kHeaderField, kTrailerField };

  Request& get() { return message_; }
  const Request& get() const { return message_; }
  TooLarge tooLarge() const { return tooLarge_; }

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb method, string_view methodString,
                       string_view target, int version, error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, string_view nameString, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override { ec = {}; }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, string_view, error_code& ec) override { ec = {}; }
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override;

  Request message_;
  boost::beast::http::string_body::reader reader_{message_.base(), message_.body()};
  TooLarge tooLarge_ = TooLarge::kNone;
};

}  // namespace hv::sandbox
