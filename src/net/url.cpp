#include "net/url.hpp"

#include <algorithm>

#include "util/quote.hpp"

namespace hv::net {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool isAsciiAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool keptInPathSegment(unsigned char c) {
  return isAsciiAlnum(c) ||
         std::string_view("-._~$&+,:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

bool keptInQuery(unsigned char c) {
  return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

void appendPercentEncoded(std::string& out, std::string_view value, bool (*kept)(unsigned char),
                          bool spaceAsPlus) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (kept(c)) {
      out += ch;
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0xF];
    }
  }
}

std::string percentEncode(std::string_view value, bool (*kept)(unsigned char), bool spaceAsPlus) {
  std::string out;
  out.reserve(value.size());
  appendPercentEncoded(out, value, kept, spaceAsPlus);
  return out;
}

}  // namespace

std::string baseUrl() {
  std::string url;
  url.append(kBaseScheme).append("://").append(kBaseHost).append(kBasePath);
  return url;
}

Result<std::string> encodePathSegment(std::string_view value) {
  if (value == "." || value == "..") {
    return fail("invalid path segment " + util::quote(value) +
                ": refusing to send a request for it");
  }
  return percentEncode(value, keptInPathSegment, false);
}

std::string encodeQueryValue(std::string_view value) {
  return percentEncode(value, keptInQuery, true);
}

void appendQueryValue(std::string& out, std::string_view value) {
  appendPercentEncoded(out, value, keptInQuery, true);
}

Query& Query::add(std::string key, std::string value) {
  pairs_.emplace_back(std::move(key), std::move(value));
  return *this;
}

std::string Query::encode() const {
  auto sorted = pairs_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : sorted) {
    if (!out.empty()) out += '&';
    out.append(encodeQueryValue(key)).append("=").append(encodeQueryValue(value));
  }
  return out;
}

Result<std::string> buildUrl(std::initializer_list<PathPart> parts, const Query& query) {
  std::string url = baseUrl();
  for (const auto& part : parts) {
    if (const auto* fixed = std::get_if<std::string_view>(&part)) {
      url.append(*fixed);
      continue;
    }
    auto encoded = encodePathSegment(std::get<Segment>(part).value);
    if (!encoded) return std::unexpected(encoded.error());
    url.append(*encoded);
  }
  if (!query.empty()) url.append("?").append(query.encode());
  return url;
}

}  // namespace hv::net
