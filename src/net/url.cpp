// Request URLs: the base URL and the one percent-encoder of paths and queries.
#include "net/url.hpp"

#include <algorithm>

#include "util/quote.hpp"

namespace hv::net {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Slash, question mark and percent sign are not kept, so a value cannot open a new segment or a
// query: a/b becomes a%2Fb.
constexpr KeptBytes kKeptInPathSegment = keptBytes("-._~$&+,:;=@");

std::string percentEncode(std::string_view value, const KeptBytes& kept, bool spaceAsPlus) {
  std::string out;
  out.reserve(value.size());
  appendPercentEncoded(out, value, kept, spaceAsPlus);
  return out;
}

}  // namespace

void appendPercentEncoded(std::string& out, std::string_view value, const KeptBytes& kept,
                          bool spaceAsPlus) {
  for (char ch : value) {
    // char may be signed, and a negative value would index outside kept.
    auto c = static_cast<unsigned char>(ch);
    if (kept[c]) {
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

void appendSortedQuery(std::string& out,
                       std::vector<std::pair<std::string_view, std::string_view>> pairs) {
  // Stability keeps repeated keys in the order given: b=2, a=1, b=1 comes out as a=1&b=2&b=1.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  bool first = true;
  for (const auto& [key, value] : pairs) {
    if (!first) out += '&';
    first = false;
    appendPercentEncoded(out, key, kKeptInQuery, true);
    out += '=';
    appendPercentEncoded(out, value, kKeptInQuery, true);
  }
}

std::string baseUrl() {
  std::string url;
  // No slash ends the base, so the first fixed part has to bring its own.
  url.append(kBaseScheme).append("://").append(kBaseHost).append(kBasePath);
  return url;
}

Result<std::string> encodePathSegment(std::string_view value) {
  // Encoding could not neutralise these two, since the dot is a kept byte and would come out
  // unchanged.
  if (value == "." || value == "..") {
    return fail("invalid path segment " + util::quote(value) +
                ": refusing to send a request for it");
  }
  return percentEncode(value, kKeptInPathSegment, false);
}

std::string encodeQueryValue(std::string_view value) {
  return percentEncode(value, kKeptInQuery, true);
}

void appendQueryValue(std::string& out, std::string_view value) {
  appendPercentEncoded(out, value, kKeptInQuery, true);
}

Query& Query::add(std::string key, std::string value) {
  pairs_.emplace_back(std::move(key), std::move(value));
  return *this;
}

std::string Query::encode() const {
  std::string out;
  // Only a temporary list of views is sorted; the strings are not copied and pairs_ keeps its
  // insertion order.
  appendSortedQuery(out, {pairs_.begin(), pairs_.end()});
  return out;
}

Result<std::string> buildUrl(std::initializer_list<PathPart> parts, const Query& query) {
  std::string url = baseUrl();
  for (const auto& part : parts) {
    // With the account "a b", the parts "/accounts/", Segment and "/settings" append
    // /accounts/a%20b/settings. Only the Segment is encoded, so caller-supplied text must not be
    // passed as a plain view.
    if (const auto* fixed = std::get_if<std::string_view>(&part)) {
      url.append(*fixed);
      continue;
    }
    auto encoded = encodePathSegment(std::get<Segment>(part).value);
    // One refused segment fails the whole URL; the partly built text is dropped.
    if (!encoded) return std::unexpected(encoded.error());
    url.append(*encoded);
  }
  if (!query.empty()) url.append("?").append(query.encode());
  return url;
}

}  // namespace hv::net
