#include "term/field_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "term/unicode_table.hpp"
#include "util/ascii.hpp"
#include "util/escape.hpp"
#include "util/output.hpp"
#include "util/utf8.hpp"

namespace hv::term {

using util::appendEscape;
using util::appendHex;
using util::asciiLower;
using util::Decoded;
using util::decodeUtf8;
using util::startsUtf8;
namespace {

// Characters every kind escapes: they move the cursor, start control sequences, reorder what
// follows or end a line.
constexpr std::uint8_t kActs = unicode::kControl | unicode::kBidiControl | unicode::kLineSeparator;

// As a JSON string escape: \u00XX, \uXXXX, or a surrogate pair.
void appendJsonEscape(std::string& out, char32_t c) {
  if (c < 0x10000) {
    appendHex(out, "\\u", c, 4);
    return;
  }
  const char32_t v = c - 0x10000;
  appendHex(out, "\\u", 0xD800 + (v >> 10), 4);
  appendHex(out, "\\u", 0xDC00 + (v & 0x3FF), 4);
}

// The charset, asked of the locale only when it first matters.
class Target {
 public:
  explicit Target(Charset charset) : charset_(charset) {}
  bool utf8() {
    if (charset_ == Charset::kFromLocale) {
      charset_ = terminalTakesUtf8() ? Charset::kUtf8 : Charset::kEightBit;
    }
    return charset_ == Charset::kUtf8;
  }

 private:
  Charset charset_;
};

bool printableAscii(unsigned char b) {
  return b >= 0x20 && b < 0x7F;
}

// Whether a character at or above U+0080 is escaped in a value of kind.
bool escapes(FieldKind kind, char32_t c, Target& target) {
  if (!target.utf8()) return true;
  const std::uint8_t classes = unicode::classes(c);
  if ((classes & kActs) != 0) return true;
  switch (kind) {
    case FieldKind::kIdentifier:
      return (classes & (unicode::kInvisible | unicode::kJoiner)) != 0;
    case FieldKind::kJson:
      return (classes & (unicode::kInvisible | unicode::kJoiner)) != 0;
    case FieldKind::kLine:
    case FieldKind::kText:
      return false;
  }
  return true;
}

// Whether the ASCII byte at text[i] is kept in a line or text of kind.
bool keepsAscii(FieldKind kind, std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (printableAscii(b)) return true;
  if (kind != FieldKind::kText) return false;
  return b == '\t' || b == '\n' || (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
}

// Whether an identifier must be quoted: it holds something that is escaped, starts like a quoted
// one, or has spaces that a reader cannot count ("acme " and "acme", "a  b" read as two names).
bool needsQuotes(std::string_view text, Target& target) {
  if (!text.empty() && (text.front() == '"' || text.front() == ' ' || text.back() == ' ')) {
    return true;
  }
  if (text.find("  ") != std::string_view::npos) return true;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (!printableAscii(b)) return true;
      ++i;
      continue;
    }
    const Decoded d = decodeUtf8(text.substr(i));
    if (!d.valid || escapes(FieldKind::kIdentifier, d.rune, target)) return true;
    i += d.width;
  }
  return false;
}

void appendIdentifier(std::string& out, std::string_view text, Target& target) {
  if (!needsQuotes(text, target)) {
    out.append(text);
    return;
  }
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b == '"' || b == '\\') out += '\\';
      if (printableAscii(b)) {
        out += static_cast<char>(b);
      } else {
        appendEscape(out, b);
      }
      ++i;
      continue;
    }
    const Decoded d = decodeUtf8(text.substr(i));
    if (!d.valid) {
      appendHex(out, "\\x", b, 2);
    } else if (escapes(FieldKind::kIdentifier, d.rune, target)) {
      appendEscape(out, d.rune);
    } else {
      out.append(text.substr(i, d.width));
    }
    i += d.width;
  }
  out += '"';
}

void appendLines(std::string& out, std::string_view text, FieldKind kind, Target& target) {
  std::size_t shown = 0;  // text before this offset is in `out` already
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (keepsAscii(kind, text, i)) {
        ++i;
        continue;
      }
      out.append(text.substr(shown, i - shown));
      appendEscape(out, b);
      shown = ++i;
      continue;
    }
    const Decoded d = decodeUtf8(text.substr(i));
    if (d.valid && !escapes(kind, d.rune, target)) {
      i += d.width;
      continue;
    }
    out.append(text.substr(shown, i - shown));
    if (d.valid) {
      appendEscape(out, d.rune);
    } else {
      appendHex(out, "\\x", b, 2);
    }
    i += d.width;
    shown = i;
  }
  out.append(text.substr(shown));
}

// The length of the unit of a quoted text that starts at text[i]: a backslash escape as quote()
// writes it, or one character.
std::size_t quotedUnit(std::string_view text, std::size_t i) {
  if (text[i] != '\\' || i + 1 >= text.size()) return decodeUtf8(text.substr(i)).width;
  std::size_t length = 2;
  if (text[i + 1] == 'x') length = 4;
  if (text[i + 1] == 'u') length = 6;
  if (text[i + 1] == 'U') length = 10;
  return std::min(length, text.size() - i);
}

// Whether text starts with a URL scheme and "://".
bool startsWithScheme(std::string_view text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text[0])) return false;
  std::size_t i = 1;
  while (i < text.size() && (letter(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                             text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return text.substr(i).starts_with("://");
}

// Quoted URLs longer than this are cut to their first and last bytes.
constexpr std::size_t kLongUrl = 512;
constexpr std::size_t kUrlHead = 256;
constexpr std::size_t kUrlTail = 128;
// Errors longer than this are cut the same way.
constexpr std::size_t kLongError = 1024;
constexpr std::size_t kErrorHead = 512;
constexpr std::size_t kErrorTail = 256;

// text with each long double-quoted URL in it cut short.
std::string shortenUrls(std::string_view text) {
  std::string out;
  std::size_t shown = 0;
  std::size_t at = 0;
  while ((at = text.find('"', at)) != std::string_view::npos) {
    const std::size_t start = at + 1;
    if (!startsWithScheme(text.substr(start))) {
      at = start;
      continue;
    }
    // The units of the quoted text, up to its closing quote.
    std::size_t head = start;
    std::size_t tail = std::string_view::npos;
    std::size_t i = start;
    while (i < text.size() && text[i] != '"') {
      const std::size_t unit = quotedUnit(text, i);
      if (i + unit - start <= kUrlHead) head = i + unit;
      i += unit;
    }
    if (i >= text.size()) break;  // not closed: not a quoted URL
    const std::size_t end = i;
    if (end - start > kLongUrl) {
      for (i = start; i < end; i += quotedUnit(text, i)) {
        if (end - i <= kUrlTail) {
          tail = i;
          break;
        }
      }
      if (tail == std::string_view::npos) tail = end;
      out.append(text.substr(shown, head - shown));
      out.append(" [... " + std::to_string(tail - head) + " bytes left out ...] ");
      shown = tail;
    }
    at = end + 1;
  }
  out.append(text.substr(shown));
  return out;
}

std::string normalCodeset(std::string_view codeset) {
  std::string name;
  for (char c : codeset) {
    const char small = asciiLower(c);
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

void appendForTerminal(std::string& out, std::string_view text, FieldKind kind, Charset charset) {
  Target target(charset);
  switch (kind) {
    case FieldKind::kIdentifier:
      appendIdentifier(out, text, target);
      return;
    case FieldKind::kLine:
    case FieldKind::kText:
      appendLines(out, text, kind, target);
      return;
    case FieldKind::kJson: {
      TerminalJson json(charset);
      json.append(out, text);
      json.finish(out);
      return;
    }
  }
}

std::string forTerminal(std::string_view text, FieldKind kind, Charset charset) {
  std::string out;
  out.reserve(text.size());
  appendForTerminal(out, text, kind, charset);
  return out;
}

Result<> writeField(Output& out, std::string_view text, FieldKind kind) {
  if (!out.terminal()) return out.write(text);
  return out.write(forTerminal(text, kind));
}

Result<> writeAnswerLine(Output& before, Output& stream, std::string_view text, FieldKind kind) {
  // A failure of `before` is its own, reported when it is flushed at the end.
  (void)before.flush();
  if (auto written = writeField(stream, text, kind); !written) return written;
  if (auto written = stream.write("\n"); !written) return written;
  return stream.flush();
}

std::size_t terminalWidth(std::string_view shown) {
  std::size_t width = 0;
  std::size_t i = 0;
  while (i < shown.size()) {
    const Decoded d = decodeUtf8(shown.substr(i));
    i += d.width;
    if (!d.valid) {
      ++width;
      continue;
    }
    const std::uint8_t classes = unicode::classes(d.rune);
    if ((classes & unicode::kWide) != 0) {
      width += 2;
    } else if ((classes & (kActs | unicode::kZeroWidth | unicode::kJoiner)) == 0) {
      ++width;
    }
  }
  return width;
}

std::string errorForTerminal(std::string_view text, Charset charset) {
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  const std::string shorter = shortenUrls(text);
  if (shorter.size() <= kLongError) return forTerminal(shorter, FieldKind::kLine, charset);
  // A long error (a whole page the service sent): its start says what failed, its end how.
  const std::string_view whole(shorter);
  std::size_t head = 0;
  while (head < whole.size()) {
    const std::size_t next = head + decodeUtf8(whole.substr(head)).width;
    if (next > kErrorHead) break;
    head = next;
  }
  std::size_t tail = whole.size();
  for (std::size_t i = head; i < whole.size(); i += decodeUtf8(whole.substr(i)).width) {
    if (whole.size() - i <= kErrorTail) {
      tail = i;
      break;
    }
  }
  std::string out = forTerminal(whole.substr(0, head), FieldKind::kLine, charset);
  out += " [... " + std::to_string(tail - head) + " bytes left out ...] ";
  appendForTerminal(out, whole.substr(tail), FieldKind::kLine, charset);
  return out;
}

void TerminalJson::append(std::string& out, std::string_view block) {
  if (block.empty()) return;
  if (cr_) {
    // A CR that ended the last block stays only as the start of a CR LF.
    cr_ = false;
    out += block.front() == '\n' ? '\r' : '\n';
  }
  if (cut_.empty()) {
    process(out, block);
    return;
  }
  std::string joined;
  joined.swap(cut_);
  joined.append(block);
  process(out, joined);
}

void TerminalJson::finish(std::string& out) {
  if (cr_) out += '\n';
  cr_ = false;
  for (char b : cut_) {
    if (inString_) {
      out += "\\ufffd";
    } else {
      appendHex(out, "\\x", static_cast<unsigned char>(b), 2);
    }
  }
  cut_.clear();
}

void TerminalJson::process(std::string& out, std::string_view text) {
  Target target(charset_);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      if (escaping_) {
        escaping_ = false;
        if (printableAscii(b)) {
          out += static_cast<char>(b);
          continue;
        }
      }
      if (b == '"') {
        inString_ = !inString_;
        out += '"';
      } else if (inString_ && b == '\\') {
        escaping_ = true;
        out += '\\';
      } else if (!inString_ && b == '\r' && i == text.size()) {
        cr_ = true;  // whether it starts a CR LF, the next block tells
      } else if (printableAscii(b) || (!inString_ && (b == '\t' || b == '\n')) ||
                 (!inString_ && b == '\r' && text[i] == '\n')) {
        out += static_cast<char>(b);
      } else if (!inString_ && b == '\r') {
        // A CR alone would let what follows write over the line. A line feed is JSON space as the
        // CR is, where an escape would make JSON text invalid.
        out += '\n';
      } else if (inString_) {
        appendJsonEscape(out, b);
      } else {
        appendEscape(out, b);
      }
      continue;
    }
    escaping_ = false;
    if (startsUtf8(text.substr(i))) {
      cut_.assign(text.substr(i));
      return;
    }
    const Decoded d = decodeUtf8(text.substr(i));
    const bool escaped =
        !d.valid || escapes(inString_ ? FieldKind::kJson : FieldKind::kLine, d.rune, target);
    if (!escaped) {
      out.append(text.substr(i, d.width));
    } else if (!inString_) {
      if (d.valid) {
        appendEscape(out, d.rune);
      } else {
        appendHex(out, "\\x", b, 2);
      }
    } else {
      appendJsonEscape(out, d.valid ? d.rune : 0xFFFD);
    }
    i += d.width;
  }
}

}  // namespace hv::term
