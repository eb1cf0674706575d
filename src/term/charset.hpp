// Whether the terminal takes UTF-8 or one byte per character, from the locale's name.
#pragma once

namespace hv::term {

// What the terminal takes: UTF-8, or one byte per character, where every non-ASCII byte is
// escaped (in an 8-bit character set the second byte of "Û", C3 9B, is a control sequence
// introducer).
enum class Charset : unsigned char {
  kFromLocale,  // as the environment's locale says, asked only when a non-ASCII byte is met
  kUtf8,
  kEightBit,
};

// Whether the locale named by LC_ALL, else LC_CTYPE, else LANG takes UTF-8, by the codeset its
// name gives; unset, C and POSIX are ASCII, as GNU ls and less take them. Decided once; the
// program's own locale is not touched.
bool terminalTakesUtf8();
// The same for a locale name as one of those variables holds it (nullptr or "": unset).
bool localeTakesUtf8(const char* name);

}  // namespace hv::term
