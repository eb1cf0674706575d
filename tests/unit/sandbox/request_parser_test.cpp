// The sandbox's request parser: a field longer than a field table holds, in the header or in the
// trailer of a chunked body, is an error it reports, never an exception.
#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <string>

#include "sandbox/request_parser.hpp"

namespace hv::sandbox {
namespace {

namespace http = boost::beast::http;
using TooLarge = RequestParser::TooLarge;

// error alone cannot tell the two refusals apart, since the tests expect the same header_limit
// code for both; tooLarge says whether the header or the trailer was at fault.
struct Parsed {
  boost::beast::error_code error;
  TooLarge tooLarge;
  bool done;
};

// Takes the parser by reference so that a caller can still read the parsed request from it
// afterwards.
Parsed parse(RequestParser& parser, const std::string& bytes) {
  // The limit on the whole header is 1,048,576 bytes here, so even the 900,000-byte case stays
  // below it and only the length of the single field can cause the refusal.
  parser.header_limit(1u << 20);
  // Without eager, put stops after the header, and the body and trailer in the same buffer would
  // stay unread.
  parser.eager(true);
  boost::beast::error_code error;
  parser.put(boost::asio::buffer(bytes), error);
  return {error, parser.tooLarge(), parser.is_done()};
}

std::string withHeaderField(std::size_t nameBytes, std::size_t valueBytes) {
  return "GET /x HTTP/1.1\r\nHost: x\r\n" + std::string(nameBytes, 'N') + ": " +
         std::string(valueBytes, 'v') + "\r\n\r\n";
}

// The body is one chunk of 2 bytes, "{}", and the field follows the closing zero chunk, so it
// arrives after the header is complete.
std::string withTrailerField(std::size_t valueBytes) {
  return "PUT /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-T: " +
         std::string(valueBytes, 't') + "\r\n\r\n";
}

TEST(RequestParser, RefusesAFieldLongerThanATableHolds) {
  constexpr std::size_t kMax = RequestParser::kMaxFieldBytes;
  struct Case {
    std::string bytes;
    TooLarge tooLarge;
  };
  // Name and value are measured separately: a 4-byte name with a value of kMax bytes passes,
  // although together they exceed kMax.
  const Case cases[] = {
      {withHeaderField(4, kMax), TooLarge::kNone},
      {withHeaderField(4, kMax + 1), TooLarge::kHeaderField},
      {withHeaderField(kMax, 1), TooLarge::kNone},
      {withHeaderField(kMax + 1, 1), TooLarge::kHeaderField},
      {withHeaderField(4, 900'000), TooLarge::kHeaderField},
      {withTrailerField(kMax), TooLarge::kNone},
      {withTrailerField(kMax + 1), TooLarge::kTrailerField},
  };
  for (const auto& c : cases) {
    RequestParser parser;
    Parsed parsed;
    ASSERT_NO_THROW(parsed = parse(parser, c.bytes)) << c.bytes.size();
    EXPECT_EQ(parsed.tooLarge, c.tooLarge) << c.bytes.size();
    if (c.tooLarge == TooLarge::kNone) {
      EXPECT_FALSE(parsed.error) << c.bytes.size() << ": " << parsed.error.message();
      EXPECT_TRUE(parsed.done) << c.bytes.size();
    } else {
      EXPECT_EQ(parsed.error, http::error::header_limit) << c.bytes.size();
    }
  }
}

TEST(RequestParser, KeepsTheRequestAsSent) {
  RequestParser parser;
  const Parsed parsed = parse(parser, withTrailerField(3));
  ASSERT_FALSE(parsed.error) << parsed.error.message();
  const auto& request = parser.get();
  EXPECT_EQ(request.method(), http::verb::put);
  EXPECT_EQ(request.target(), "/x");
  EXPECT_EQ(request.body(), "{}");
  // A trailer field is looked up in the same way as a header field.
  EXPECT_EQ(request["X-T"], "ttt");

  RequestParser custom;
  ASSERT_FALSE(parse(custom, "PURGE /y HTTP/1.0\r\nContent-Length: 1\r\n\r\nz").error);
  EXPECT_EQ(custom.get().method_string(), "PURGE");
  // Beast writes the version as major times ten plus minor, so HTTP/1.0 is 10.
  EXPECT_EQ(custom.get().version(), 10u);
  EXPECT_EQ(custom.get().body(), "z");
}

}  // namespace
}  // namespace hv::sandbox
