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

// Text from outside the program as it may be shown on a terminal: the C0 controls but TAB, DEL,
// the C1 controls and the bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069) are written as quote() writes them, without the quotes (\n, \x1b, \u009b,
// \u202e), and so is each byte that is not valid UTF-8 (\xff). Everything else, backslashes and
// quotes included, stays as it is. Appends to `out`.
void appendVisible(std::string& out, std::string_view text);
std::string visible(std::string_view text);

}  // namespace hv::util
