// What Boost.JSON's basic_parser asks of every handler besides its callbacks: the largest object,
// array, key and string it may hand on. Our handlers set no such limit; what bounds an answer or an
// input is decided where it is read.
#pragma once

#include <cstddef>
#include <limits>

namespace hv::json {

struct UnlimitedSizes {
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();
};

}  // namespace hv::json
