// The backslash escapes of characters that are not shown as they are.
#include "util/escape.hpp"

namespace hv::util {

// Digits beyond the count asked for are dropped without notice, so the caller must pass a count
// that holds the value.
void appendHex(std::string& out, std::string_view prefix, std::uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  // Runs from the highest digit to the lowest and keeps leading zeros: value 7 in 2 digits takes
  // shifts 4 and 0 and gives 07.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void appendEscape(std::string& out, char32_t c) {
  switch (c) {
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (c < 0x80) {
    appendHex(out, "\\x", c, 2);
  } else if (c < 0x10000) {
    appendHex(out, "\\u", c, 4);
  } else {
    appendHex(out, "\\U", c, 8);
  }
}

}  // namespace hv::util
