// ASCII case folding for protocol names, flag prefixes and system error texts: only A-Z change,
// whatever the locale, and bytes from 0x80 up are left alone.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace hv::util {

constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with every ASCII capital letter made small.
inline std::string asciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

// Whether `text` is one or more of the digits 0-9 and nothing else.
constexpr bool allAsciiDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

constexpr bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace hv::util
