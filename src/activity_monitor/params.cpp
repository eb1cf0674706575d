// Activity Monitor parameters as text: path values, escaped segments and query components.
#include "activity_monitor/params.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "net/url.hpp"

namespace hv::activity_monitor {
namespace {

// Unlike the quarantine API's path segments, "," and ";" are encoded here.
constexpr net::KeptBytes kKeptInPathSegment = net::keptBytes("-_.~$&+:=@");

// A template so that each type gets its own shortest digits: 0.1f gives "0.1", whereas widened to
// double first it would give "0.10000000149011612".
template <class F>
std::string formatFloatImpl(F value) {
  // The service expects Go-like spellings for the values that have no digits.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // The longest fixed form of a double is 5e-324: "0." and 323 zeros before the 5.
  std::array<char, 400> buffer;
  // The buffer holds the longest result, so the error code is not looked at. No terminating zero
  // is written, hence the string is built from the two pointers.
  auto end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed)
          .ptr;
  return std::string(buffer.data(), end);
}

// Declared ahead because lists and values render each other.
Result<std::string> renderValue(const AnyValue& value);

// Elements arrive already escaped and the separators are added raw, so the list "a,b" and 3
// becomes "a%2Cb,3". Nested lists flatten, an empty list gives empty text, and the first element
// that fails ends the rendering.
Result<std::string> renderList(const AnyValue::List& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto element = renderValue(list[i]);
    if (!element) return element;
    if (i > 0) out.push_back(',');
    out += *element;
  }
  return out;
}

Result<std::string> renderValue(const AnyValue& value) {
  return std::visit(
      [](const auto& v) -> Result<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return escapePathSegment(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          return std::string(v ? "true" : "false");
        } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
          return escapePathSegment(formatFloat(v));
        } else if constexpr (std::is_same_v<T, AnyValue::List>) {
          return renderList(v);
        } else if constexpr (std::is_same_v<T, AnyValue::Ref>) {
          if (!v) return fail("value is a nil pointer");
          return renderValue(*v);
        } else {
          // Both integer kinds end up here; a kind added to the variant does too unless it gets
          // its own branch.
          return std::to_string(v);
        }
      },
      value.kind());
}

}  // namespace

// The false flag makes a blank %20 here, since a plus sign stands for itself in a path: "a b,c"
// becomes "a%20b%2Cc".
std::string escapePathSegment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  net::appendPercentEncoded(out, text, kKeptInPathSegment, false);
  return out;
}

std::string escapeQueryComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  net::appendPercentEncoded(out, text, net::kKeptInQuery, true);
  return out;
}

std::string formatFloat(double value) {
  return formatFloatImpl(value);
}
std::string formatFloat(float value) {
  return formatFloatImpl(value);
}

// The check looks at the final text, so a one-element list or a reference holding ".." is refused
// as well, while "..." passes. Escaping alone would not help, as it keeps dots.
Result<std::string> renderPathParameter(const AnyValue& value) {
  auto rendered = renderValue(value);
  if (rendered && (*rendered == "." || *rendered == "..")) {
    return fail("invalid path parameter \"" + *rendered + "\": refusing to send a request for it");
  }
  return rendered;
}

std::string encodeQuery(const std::vector<QueryParam>& params) {
  // These views point into params, which outlives the call; only the pairs get sorted and the
  // caller's list keeps its order.
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  pairs.reserve(params.size());
  for (const auto& param : params) pairs.emplace_back(param.name, param.value);
  std::string out;
  net::appendSortedQuery(out, std::move(pairs));
  return out;
}

}  // namespace hv::activity_monitor
