// Quoting of texts inside messages: double quotes with backslash escapes, back-quotes where the
// text reads as it is, and single-quoted characters. Invalid UTF-8 never reaches the terminal raw.
#pragma once

#include <string>
#include <string_view>

namespace hv::util {

// Double-quoted: `"` and `\` escaped, \a \b \f \n \r \t \v for those controls, \xHH for other
// controls and for bytes that are not valid UTF-8, \uHHHH or \UHHHHHHHH for non-printable
// characters.
std::string quote(std::string_view text);

// Back-quoted when the text is valid UTF-8 of printable characters and tabs without a back-quote,
// else as quote().
std::string quoteBackOrDouble(std::string_view text);

// One character in single quotes, escaped like quote() with `'` instead of `"`. A code point past
// the Unicode range or a surrogate shows as U+FFFD.
std::string quoteChar(char32_t c);

}  // namespace hv::util
