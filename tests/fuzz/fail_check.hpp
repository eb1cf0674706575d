// How a fuzz target reports a broken property: the property and the input's detail on standard
// error, then abort(), which libFuzzer records as a finding with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace hv::fuzz {

[[noreturn]] inline void failCheck(const char* what, std::string_view detail) {
  std::fprintf(stderr, "check failed: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

}  // namespace hv::fuzz
