// Running out of memory is an error like any other: the step that could not allocate reports it in
// its own words followed by "out of memory", and the process ends with status 1 instead of an
// abort.
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.hpp"

namespace hv {

inline constexpr std::string_view kOutOfMemory = "out of memory";

// "<context>out of memory". When even that text cannot be allocated, "out of memory" alone, which
// fits in a string without allocating.
[[gnu::cold]] inline Error outOfMemory(std::string_view context = {}) noexcept {
  try {
    std::string text;
    text.reserve(context.size() + kOutOfMemory.size());
    text.append(context).append(kOutOfMemory);
    return Error{std::move(text)};
  } catch (const std::bad_alloc&) {
    return Error{std::string(kOutOfMemory)};
  }
}

// Runs `step`, which returns a Result; a failure to allocate inside it becomes the error "out of
// memory", which the caller wraps in the context of its step like any other cause. Whatever the
// step allocated is given back before the error is made.
template <class Step>
auto orOutOfMemory(Step&& step) -> decltype(std::forward<Step>(step)()) {
  try {
    return std::forward<Step>(step)();
  } catch (const std::bad_alloc&) {
    return std::unexpected(outOfMemory());
  }
}

}  // namespace hv
