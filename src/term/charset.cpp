// The character set a terminal takes, read from the locale's name.
#include "term/charset.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "util/ascii.hpp"

namespace hv::term {

namespace {

std::string normalCodeset(std::string_view codeset) {
  std::string name;
  for (char c : codeset) {
    const char small = util::asciiLower(c);
    if ((small >= 'a' && small <= 'z') || (small >= '0' && small <= '9')) name += small;
  }
  return name;
}

}  // namespace

bool localeTakesUtf8(const char* name) {
  // The C locale is ASCII: its terminal may well take one byte per character.
  if (name == nullptr || *name == '\0') return false;
  const std::string_view view(name);
  if (view == "C" || view == "POSIX") return false;
  // The codeset the name gives ("en_US.UTF-8", "de_DE.ISO-8859-15@euro"), read from the name
  // itself: a static program cannot ask the system's locale data. A name without one is a locale
  // of an 8-bit or multibyte legacy set ("de_DE" is ISO-8859-1, "ja_JP" EUC-JP), except a bare
  // "UTF-8", as ssh from some systems sends it.
  const std::size_t dot = view.find('.');
  std::string_view codeset = dot == std::string_view::npos ? view : view.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return normalCodeset(codeset) == "utf8";
}

bool terminalTakesUtf8() {
  static const bool utf8 = [] {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') return localeTakesUtf8(value);
    }
    return false;
  }();
  return utf8;
}

}  // namespace hv::term
