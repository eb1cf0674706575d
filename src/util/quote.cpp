/*
 * Makes text fit to stand in a message, either between quote marks or unquoted with just the
 * invalid bytes and the characters that act on a terminal escaped. Text is decoded one UTF-8
 * character at a time: a valid character that needs a decision goes through appendEscaped, while a
 * byte that does not decode is written as \xHH. Backquotes are used when the text can stand
 * between them unchanged, else double quotes. Nothing is kept between calls.
 */
#include "util/quote.hpp"

#include <cstdint>

#include "util/escape.hpp"
#include "util/printable.hpp"
#include "util/utf8.hpp"

namespace hv::util {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool validRune(char32_t r) {
  return r <= 0x10FFFF && !(r >= 0xD800 && r <= 0xDFFF);
}

void appendEscaped(std::string& out, char32_t r, char quoteMark) {
  // Tested before isPrintable, because a bare quote mark would end the quoted text early and a
  // bare backslash would read as the start of an escape.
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
    // Nothing can be escaped between backquotes, so a single unfit character rules them out; empty
    // text passes.
    if (!d.valid || d.rune == U'`' || (d.rune != U'\t' && !isPrintable(d.rune))) return false;
    text.remove_prefix(d.width);
  }
  return true;
}

// Characters that act on a terminal instead of showing: they move the cursor, start escape
// sequences or reorder what follows.
bool actsOnTerminal(char32_t r) {
  return (r < U' ' && r != U'\t') || (r >= 0x7F && r <= 0x9F) || (r >= 0x202A && r <= 0x202E) ||
         (r >= 0x2066 && r <= 0x2069);
}

}  // namespace

void appendHex(std::string& out, std::string_view prefix, std::uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void appendEscape(std::string& out, char32_t c) {
  switch (c) {
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (c < 0x80) {
    appendHex(out, "\\x", c, 2);
  } else if (c < 0x10000) {
    appendHex(out, "\\u", c, 4);
  } else {
    appendHex(out, "\\U", c, 8);
  }
}

void appendVisible(std::string& out, std::string_view text) {
  std::size_t shown = 0;  // text before this offset is in `out` already
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte >= 0x20 && byte < 0x7F) || byte == '\t') {
      ++i;
      continue;
    }
    const Decoded d = decodeUtf8(text.substr(i));
    if (d.valid && !actsOnTerminal(d.rune)) {
      i += d.width;
      continue;
    }
    // Copies the run of unchanged text in one piece before the escape. For a, ESC, b: at offset 1
    // the a is copied, \x1b follows, shown becomes 2, and the append after the loop adds b.
    out.append(text.substr(shown, i - shown));
    if (d.valid) {
      appendEscaped(out, d.rune, '"');
    } else {
      appendHex(out, "\\x", byte, 2);
    }
    // An invalid sequence had just its first byte written, so this counts on decodeUtf8 giving
    // width 1 for it.
    i += d.width;
    shown = i;
  }
  out.append(text.substr(shown));
}

std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendVisible(out, text);
  return out;
}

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
  // Surrogates and values past U+10FFFF are no characters, so 0xD800 is shown as U+FFFD.
  appendEscaped(out, validRune(c) ? c : kReplacement, '\'');
  out += '\'';
  return out;
}

}  // namespace hv::util
