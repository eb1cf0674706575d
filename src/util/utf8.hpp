// Strict UTF-8 decoding, one character at a time, for the code that shows text from outside.
#pragma once

#include <cstddef>
#include <string_view>

namespace hv::util {

struct Decoded {
  char32_t rune;      // U+FFFD when not valid
  std::size_t width;  // bytes taken: the sequence, or the one byte that is not valid
  bool valid;
};

// The character at the start of s (which must not be empty). Overlong forms, surrogates and code
// points past U+10FFFF are invalid, one byte at a time, as is a sequence cut short.
inline Decoded decodeUtf8(std::string_view s) {
  constexpr char32_t kReplacement = 0xFFFD;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < s.size() && byte(i) >= lo && byte(i) <= hi;
  };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (byte(1) & 0x3F)), 2, true};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (cont(1, lo, hi) && cont(2)) {
      return {static_cast<char32_t>((b0 & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)),
              3, true};
    }
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (cont(1, lo, hi) && cont(2) && cont(3)) {
      return {static_cast<char32_t>((b0 & 0x07) << 18 | (byte(1) & 0x3F) << 12 |
                                    (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F)),
              4, true};
    }
  }
  return {kReplacement, 1, false};
}

// Whether s, which ends before a valid sequence could, is the start of one: the rest may follow.
inline bool startsUtf8(std::string_view s) {
  if (s.empty()) return false;
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t need = b0 >= 0xF0 && b0 <= 0xF4   ? 4
                     : b0 >= 0xE0 && b0 <= 0xEF ? 3
                     : b0 >= 0xC2 && b0 <= 0xDF ? 2
                                                : 0;
  if (need == 0 || s.size() >= need) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (i == 1 && b0 == 0xE0) lo = 0xA0;
    if (i == 1 && b0 == 0xED) hi = 0x9F;
    if (i == 1 && b0 == 0xF0) lo = 0x90;
    if (i == 1 && b0 == 0xF4) hi = 0x8F;
    if (b < lo || b > hi) return false;
  }
  return true;
}

}  // namespace hv::util
