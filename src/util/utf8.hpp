// Strict UTF-8 decoding, one character at a time: the one rule for what is valid, used by the code
// that shows text from outside and by the JSON reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hv::util {

struct Decoded {
  char32_t rune;      // U+FFFD when not valid
  std::size_t width;  // bytes taken: the sequence, or the one byte that is not valid
  bool valid;
};

// What a lead byte from 0x80 up asks of what follows: the sequence's length (0: it starts none)
// and the range of its second byte, which rules out overlong forms, surrogates and code points past
// U+10FFFF; the bytes after the second are 0x80 to 0xBF.
struct SequenceRule {
  std::uint8_t length;
  std::uint8_t low;
  std::uint8_t high;
};

constexpr SequenceRule sequenceRule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead >= 0xE0 && lead <= 0xEF) {
    return {3, static_cast<std::uint8_t>(lead == 0xE0 ? 0xA0 : 0x80),
            static_cast<std::uint8_t>(lead == 0xED ? 0x9F : 0xBF)};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return {4, static_cast<std::uint8_t>(lead == 0xF0 ? 0x90 : 0x80),
            static_cast<std::uint8_t>(lead == 0xF4 ? 0x8F : 0xBF)};
  }
  return {0, 0, 0};
}

// The character at the start of s (which must not be empty). Overlong forms, surrogates and code
// points past U+10FFFF are invalid, one byte at a time, as is a sequence cut short.
inline Decoded decodeUtf8(std::string_view s) {
  constexpr Decoded kInvalid{0xFFFD, 1, false};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};
  const SequenceRule rule = sequenceRule(b0);
  if (rule.length == 0 || s.size() < rule.length) return kInvalid;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < rule.low || b1 > rule.high) return kInvalid;
  // The lead keeps 7 - length bits of the code point; each byte after it six.
  char32_t rune = (b0 & (0x7Fu >> rule.length)) << 6 | (b1 & 0x3Fu);
  for (std::size_t i = 2; i < rule.length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return kInvalid;
    rune = rune << 6 | (b & 0x3Fu);
  }
  return {rune, rule.length, true};
}

// Whether s, which ends before a valid sequence could, is the start of one: the rest may follow.
inline bool startsUtf8(std::string_view s) {
  if (s.empty()) return false;
  const SequenceRule rule = sequenceRule(static_cast<unsigned char>(s[0]));
  if (rule.length == 0 || s.size() >= rule.length) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (i == 1 ? b < rule.low || b > rule.high : (b & 0xC0) != 0x80) return false;
  }
  return true;
}

// Appends the UTF-8 bytes of a code point (at most U+10FFFF, not a surrogate).
inline void appendUtf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace hv::util
