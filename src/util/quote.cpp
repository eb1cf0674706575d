// Quoting of texts inside messages.
#include "util/quote.hpp"

#include <cstdint>

#include "util/escape.hpp"
#include "util/unicode_table.hpp"
#include "util/utf8.hpp"

namespace hv::util {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool validRune(char32_t r) {
  return r <= 0x10FFFF && !(r >= 0xD800 && r <= 0xDFFF);
}

void appendEscaped(std::string& out, char32_t r, char quoteMark) {
  if (r == static_cast<char32_t>(quoteMark) || r == U'\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (isPrintable(r)) {
    appendUtf8(out, r);
    return;
  }
  appendEscape(out, r);
}

bool canBackquote(std::string_view text) {
  while (!text.empty()) {
    const Decoded d = decodeUtf8(text);
    if (!d.valid || d.rune == U'`' || (d.rune != U'\t' && !isPrintable(d.rune))) return false;
    text.remove_prefix(d.width);
  }
  return true;
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    const Decoded d = decodeUtf8(text);
    if (d.valid) {
      appendEscaped(out, d.rune, '"');
    } else {
      appendHex(out, "\\x", static_cast<unsigned char>(text[0]), 2);
    }
    text.remove_prefix(d.width);
  }
  out += '"';
  return out;
}

std::string quoteBackOrDouble(std::string_view text) {
  if (!canBackquote(text)) return quote(text);
  std::string out;
  out.reserve(text.size() + 2);
  out.append("`").append(text).append("`");
  return out;
}

std::string quoteChar(char32_t c) {
  std::string out = "'";
  appendEscaped(out, validRune(c) ? c : kReplacement, '\'');
  out += '\'';
  return out;
}

}  // namespace hv::util
