// The backslash escapes that quoting, the terminal's view of outside text, tab-separated fields and
// quoted ids share for a character they do not show as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv::util {

// Appends prefix, then value as `digits` lower-case hexadecimal digits.
void appendHex(std::string& out, std::string_view prefix, std::uint32_t value, int digits);

// \a \b \f \n \r \t \v by name; \xHH below U+0080, \uHHHH up to U+FFFF, \UHHHHHHHH above.
void appendEscape(std::string& out, char32_t c);

// \t \n \r and \\ for a tab, line feed, carriage return and backslash: what keeps a text within one
// tab-separated field of one line. Returns whether c was one of them; else appends nothing.
inline bool appendFieldEscape(std::string& out, char c) {
  switch (c) {
    case '\t':
      out += "\\t";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    default:
      return false;
  }
}

}  // namespace hv::util
