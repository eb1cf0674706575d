// The Unicode classes that decide how a terminal is shown text from outside, looked up in a table
// generated from the Unicode character database (tools/unicode/generate.py writes
// unicode_table.cpp; kRelease names the Unicode release it was made from).
#pragma once

#include <cstdint>

namespace hv::term::unicode {

// Class bits; a code point may have several.
enum Class : std::uint8_t {
  kControl = 0x01,        // C0 controls, DEL and C1 controls (general category Cc)
  kBidiControl = 0x02,    // bidi embeddings, overrides, isolates and their pops
  kLineSeparator = 0x04,  // U+2028 and U+2029 (general categories Zl and Zp)
  // Default_Ignorable_Code_Point (zero-width spaces, U+2060-U+2064, U+FEFF, U+00AD, the bidi
  // marks, tags, Hangul fillers, ...) and every space but U+0020, except the joiners below.
  kInvisible = 0x08,
  kJoiner = 0x10,     // U+200D ZERO WIDTH JOINER and the variation selectors
  kWide = 0x20,       // East_Asian_Width Wide or Fullwidth: two columns on a terminal
  kZeroWidth = 0x40,  // nonspacing and enclosing marks, medial and final Hangul jamo
};

extern const char kRelease[];

// The class bits of c; 0 past U+10FFFF.
std::uint8_t classes(char32_t c);

}  // namespace hv::term::unicode
