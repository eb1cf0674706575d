// Type classification shared by the reader and the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace hv::json::detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// A signed 64-bit integer, or a distinct integer type made as an enum over one.
template <class T>
concept SignedInteger = std::is_same_v<T, std::int64_t> ||
    (std::is_enum_v<T>&& std::is_same_v<std::underlying_type_t<T>, std::int64_t>);

// Values written only when present: optional texts, integers and booleans.
template <class T>
concept Scalar = std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
    std::is_same_v<T, std::uint64_t> || SignedInteger<T>;

}  // namespace hv::json::detail
