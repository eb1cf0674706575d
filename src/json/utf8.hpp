// UTF-8 checks shared by the reader (invalid bytes become U+FFFD) and the writer (\ufffd).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hv::json {

// Length of the well-formed UTF-8 sequence at the start of text (1 to 4), or 0 when its first
// byte does not begin one: a stray continuation byte, an overlong form, a surrogate, a code point
// above U+10FFFF, or a sequence cut short. Each such byte counts as one invalid byte. The rule is
// util::decodeUtf8's, the one the terminal forms of text use too.
std::size_t sequenceLength(std::string_view text);

// Whether every byte is below 0x80.
bool isAscii(std::string_view text);

bool isValidUtf8(std::string_view text);

// text with every invalid byte replaced by U+FFFD, appended to out.
void appendReplacingInvalid(std::string& out, std::string_view text);

}  // namespace hv::json
