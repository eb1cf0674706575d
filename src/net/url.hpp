// The service's base URL and the one way request URLs are made from it: fixed path text written as
// is, every caller-supplied value encoded as a single path segment, and an optional form query.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/error.hpp"

namespace hv::net {

inline constexpr std::string_view kBaseScheme = "http";
inline constexpr std::string_view kBaseHost = "localhost";
inline constexpr std::string_view kBasePath = "/quarantine/api/v1";

// "http://localhost/quarantine/api/v1"
std::string baseUrl();

// The bytes a percent-encoding leaves as they are: one flag per byte value.
using KeptBytes = std::array<bool, 256>;

// ASCII letters and digits and the characters of `also`.
constexpr KeptBytes keptBytes(std::string_view also) {
  KeptBytes kept{};
  for (int c = 0; c < 256; ++c) {
    kept[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  for (char c : also) kept[static_cast<unsigned char>(c)] = true;
  return kept;
}

// What a form-encoded query keeps: letters, digits and - . _ ~.
inline constexpr KeptBytes kKeptInQuery = keptBytes("-._~");

// Appends `value` with every byte outside `kept` written as %XX (upper-case hexadecimal digits);
// with `spaceAsPlus` a space becomes "+" instead. The one encoder of request URLs: callers differ
// only in their tables.
void appendPercentEncoded(std::string& out, std::string_view value, const KeptBytes& kept,
                          bool spaceAsPlus);

// Appends "k1=v1&k1=v2&k2=v3": keys in ascending byte order, the values of one key in the order
// given, keys and values form-encoded.
void appendSortedQuery(std::string& out,
                       std::vector<std::pair<std::string_view, std::string_view>> pairs);

// Percent-encodes `value` as one path segment: ASCII letters and digits and - . _ ~ $ & + , : ; = @
// stay, every other byte becomes %XX. Refuses "." and "..", which would not stay one segment's
// worth of path once the server normalises it.
Result<std::string> encodePathSegment(std::string_view value);

// HTML form encoding of a query key or value: letters, digits and - . _ ~ stay, a space becomes
// "+", every other byte %XX.
std::string encodeQueryValue(std::string_view value);
// The same, appended to `out`.
void appendQueryValue(std::string& out, std::string_view value);

// Query parameters written with keys in ascending byte order; the values of one key keep the order
// in which they were added.
class Query {
 public:
  Query& add(std::string key, std::string value);
  bool empty() const { return pairs_.empty(); }
  // "k1=v1&k1=v2&k2=v3", or "" when empty.
  std::string encode() const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// A caller-supplied value of a request path, encoded by encodePathSegment when the URL is built.
struct Segment {
  std::string_view value;
};
// Fixed path text of a request (written unchanged) or a Segment.
using PathPart = std::variant<std::string_view, Segment>;

// Base URL + the parts in order + "?" and the query when it is not empty.
// buildUrl({"/accounts/", Segment{account}, "/settings"})
Result<std::string> buildUrl(std::initializer_list<PathPart> parts, const Query& query = {});

}  // namespace hv::net
