// The Unicode classes that decide how a terminal is shown text from outside and which characters
// quoting shows as they are, looked up in a table generated from the Unicode character database
// (tools/unicode/generate.py writes unicode_table.cpp; kRelease names the Unicode release it was
// made from).
#pragma once

#include <cstdint>

namespace hv::util::unicode {

// Class bits; a code point may have several.
enum Class : std::uint8_t {
  // Acts on a terminal: C0 controls, DEL and C1 controls (general category Cc), the bidi
  // embeddings, overrides, isolates and their pops, U+2028 and U+2029 (Zl and Zp).
  kActs = 0x01,
  // Neither a letter, mark, number, punctuation nor symbol, and not U+0020: controls, format
  // characters, spaces, private use, surrogates and unassigned code points.
  kUnprintable = 0x02,
  // One column alone, but an emoji of two behind U+FE0F (VARIATION SELECTOR-16), as "❤️".
  kEmojiText = 0x04,
  // Draws as nothing or as blank space: Default_Ignorable_Code_Point (zero-width spaces, U+FEFF,
  // U+00AD, the bidi marks, tags, the Hangul fillers), format characters, every space but U+0020,
  // and the characters with an empty glyph (U+2800 BRAILLE PATTERN BLANK, ...); joiners aside.
  kInvisible = 0x08,
  kJoiner = 0x10,  // U+200D ZERO WIDTH JOINER and the variation selectors
  // Two columns on some common terminal: East_Asian_Width Wide or Fullwidth, emoji shown as emoji
  // by default (regional indicators too), code points kept for future emoji.
  kWide = 0x20,
  kZeroWidth = 0x40,  // nonspacing and enclosing marks
};

extern const char kRelease[];

// The class bits of c; kUnprintable past U+10FFFF.
std::uint8_t classes(char32_t c);

}  // namespace hv::util::unicode

namespace hv::util {

// Letters, marks, numbers, punctuation, symbols and the ASCII space: what quoting shows as it is.
inline bool isPrintable(char32_t c) {
  return (unicode::classes(c) & unicode::kUnprintable) == 0;
}

}  // namespace hv::util
