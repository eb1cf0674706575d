// The backslash escapes that quoting and the terminal's view of outside text share for a character
// they do not show as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv::util {

// Appends prefix, then value as `digits` lower-case hexadecimal digits.
void appendHex(std::string& out, std::string_view prefix, std::uint32_t value, int digits);

// \a \b \f \n \r \t \v by name; \xHH below U+0080, \uHHHH up to U+FFFF, \UHHHHHHHH above.
void appendEscape(std::string& out, char32_t c);

}  // namespace hv::util
