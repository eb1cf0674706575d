// Escaping of text from outside by the kind of field, for a terminal.
#include "term/field_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "util/ascii.hpp"
#include "util/escape.hpp"
#include "util/output.hpp"
#include "util/unicode_table.hpp"
#include "util/utf8.hpp"

namespace hv::term {

using util::appendEscape;
using util::appendHex;
using util::Decoded;
using util::decodeUtf8;
using util::startsUtf8;
namespace unicode = util::unicode;
namespace {

// Characters every kind escapes: they move the cursor, start control sequences, reorder what
// follows or end a line.
constexpr std::uint8_t kActs = unicode::kActs;
// Characters a name or a JSON string escapes besides: a reader cannot see them, or cannot tell
// them from a space, so two names that look alike could differ.
constexpr std::uint8_t kUnseen = unicode::kInvisible | unicode::kJoiner | unicode::kUnprintable;
constexpr char32_t kVariationSelector16 = 0xFE0F;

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
    case FieldKind::kJson:
      return (classes & kUnseen) != 0;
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

}  // namespace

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
  bool emojiText = false;  // the last character turns into a wide emoji behind U+FE0F
  std::size_t i = 0;
  while (i < shown.size()) {
    const auto b = static_cast<unsigned char>(shown[i]);
    if (b < 0x80) {
      width += printableAscii(b) ? 1 : 0;
      emojiText = (unicode::classes(b) & unicode::kEmojiText) != 0;
      ++i;
      continue;
    }
    const Decoded d = decodeUtf8(shown.substr(i));
    i += d.width;
    if (!d.valid) {
      ++width;
      emojiText = false;
      continue;
    }
    const std::uint8_t classes = unicode::classes(d.rune);
    if (d.rune == kVariationSelector16 && emojiText) ++width;
    emojiText = (classes & unicode::kEmojiText) != 0;
    if ((classes & unicode::kWide) != 0) {
      width += 2;
    } else if ((classes & (kActs | unicode::kZeroWidth | unicode::kJoiner)) == 0) {
      ++width;
    }
  }
  return width;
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
