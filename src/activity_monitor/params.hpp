// Rendering of Activity Monitor request parameters: the path-parameter value of any kind, the
// escaping of path segments and query components, and the encoded query text.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/error.hpp"

namespace hv::activity_monitor {

// A path parameter whose kind is chosen by the caller: text, integer, boolean, floating point, a
// list of such values, or a reference to one (which may be null). There is no "no value" kind.
class AnyValue {
 public:
  using List = std::vector<AnyValue>;
  using Ref = std::shared_ptr<const AnyValue>;
  using Kind =
      std::variant<std::string, std::int64_t, std::uint64_t, bool, double, float, List, Ref>;

  // Parameters are written as lists of plain values, each converting to the value it stands for.
  // NOLINTBEGIN(google-explicit-constructor)
  AnyValue(std::string text) : kind_(std::move(text)) {}
  AnyValue(std::string_view text) : kind_(std::string(text)) {}
  AnyValue(const char* text) : kind_(std::string(text)) {}
  AnyValue(bool value) : kind_(value) {}
  template <std::signed_integral T>
  AnyValue(T value) : kind_(static_cast<std::int64_t>(value)) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) AnyValue(T value) : kind_(static_cast<std::uint64_t>(value)) {}
  AnyValue(double value) : kind_(value) {}
  AnyValue(float value) : kind_(value) {}
  AnyValue(List list) : kind_(std::move(list)) {}
  AnyValue(Ref ref) : kind_(std::move(ref)) {}
  // NOLINTEND(google-explicit-constructor)

  const Kind& kind() const { return kind_; }

 private:
  Kind kind_;
};

// Path-segment escaping: letters, digits and - _ . ~ $ & + : = @ stay; every other byte becomes
// %XX with upper-case hexadecimal digits.
std::string escapePathSegment(std::string_view text);

// Query-component escaping: letters, digits and - _ . ~ stay; a blank becomes +; every other byte
// becomes %XX.
std::string escapeQueryComponent(std::string_view text);

// The value as it goes between two slashes of a request path. A list joins its rendered elements
// with ","; a null reference fails with "value is a nil pointer". A result that is "." or ".."
// is refused, since resolving the request URL would turn it into a different resource.
Result<std::string> renderPathParameter(const AnyValue& value);

// Decimal text of a floating-point number: the shortest digits that read back to the same value,
// never with an exponent ("0.0000001", "1000000000000000000000").
std::string formatFloat(double value);
std::string formatFloat(float value);

// One query parameter before escaping.
struct QueryParam {
  std::string name;
  std::string value;
};

// "name=value" pairs, escaped, sorted by name in byte order (equal names keep their given order),
// joined by "&". No parameters give the empty text.
std::string encodeQuery(const std::vector<QueryParam>& params);

}  // namespace hv::activity_monitor
