// The text forms of email ids: the line form, the NUL form and the form inside status lines.
#include "cmd/id_text.hpp"

#include <algorithm>

#include "json/utf8.hpp"
#include "term/field_text.hpp"
#include "util/escape.hpp"
#include "util/utf8.hpp"

namespace hv::cmd {

namespace {

// Turns ids into text and reads them back. On the way out needsQuotes decides whether an id can
// stand bare on a line, and appendQuoted writes the rest as JSON string literals. On the way in
// idsOfLines passes a line that begins with a quote to readQuoted and trims the others, while
// idsOfNulItems splits at NUL bytes and trims nothing. Writer and line reader must agree: an id
// that trimming or a leading quote would alter has to go out quoted. Both readers stop at the
// first bad entry and return its error instead of the ids.
bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at the start of text, or -1.
long hex4(std::string_view text) {
  if (text.size() < 4) return -1;
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexValue(text[static_cast<std::size_t>(i)]);
    if (digit < 0) return -1;
    // "00e9" runs through 0, 0, 14 and ends at 14 * 16 + 9 = 233.
    value = value * 16 + digit;
  }
  return value;
}

// One whole JSON string literal, as JSON reads it; nothing may follow it.
Result<std::string> readQuoted(std::string_view line) {
  auto refused = [] { return fail("not one whole quoted id"); };
  std::string id;
  std::size_t at = 1;  // after the opening quote
  while (true) {
    if (at >= line.size()) return refused();
    const char c = line[at++];
    if (c == '"') break;
    // JSON forbids bare bytes below 0x20 but not DEL, so a raw DEL is taken although appendQuoted
    // writes it escaped.
    if (isControl(c) && c != 0x7f) return refused();
    if (c != '\\') {
      id += c;
      continue;
    }
    if (at >= line.size()) return refused();
    switch (const char e = line[at++]) {
      case '"':
      case '\\':
      case '/':
        id += e;
        break;
      case 'b':
        id += '\b';
        break;
      case 'f':
        id += '\f';
        break;
      case 'n':
        id += '\n';
        break;
      case 'r':
        id += '\r';
        break;
      case 't':
        id += '\t';
        break;
      case 'u': {
        long unit = hex4(line.substr(at));
        if (unit < 0) return refused();
        at += 4;
        char32_t rune = static_cast<char32_t>(unit);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return refused();  // a lone low surrogate
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A high surrogate needs its low half directly after it. Without one, low is -1 and
          // fails the range test below; with one, the six characters of the second escape are
          // skipped.
          const long low = line.substr(at, 2) == "\\u" ? hex4(line.substr(at + 2)) : -1;
          if (low < 0xDC00 || low > 0xDFFF) return refused();
          at += 6;
          rune = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                 (static_cast<char32_t>(low) - 0xDC00);
        }
        util::appendUtf8(id, rune);
        break;
      }
      default:
        return refused();
    }
  }
  if (at != line.size()) return refused();
  return id;
}

[[gnu::cold]] Error onLine(std::string_view what, std::size_t number, const Error& cause) {
  return Error{std::string(what) + " " + std::to_string(number) +
               " of standard input: " + cause.text};
}

}  // namespace

bool needsQuotes(std::string_view id) {
  // The empty test must come first, as front and back are undefined on an empty view. A quote
  // counts at the front alone: a"b stays bare, since idsOfLines looks at the first byte.
  return id.empty() || id.front() == ' ' || id.back() == ' ' || id.front() == '"' ||
         std::ranges::any_of(id, [](char c) { return isControl(c) || c == '\\'; });
}

void appendQuoted(std::string& out, std::string_view id) {
  out += '"';
  for (char c : id) {
    // A character this call reports as written skips the switch. The switch has no case for a
    // backslash, so the round trip depends on the call escaping it.
    if (util::appendFieldEscape(out, c)) continue;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (isControl(c)) {
          util::appendHex(out, "\\u", static_cast<unsigned char>(c), 4);
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void appendIdLine(std::string& out, std::string_view id) {
  if (needsQuotes(id)) {
    appendQuoted(out, id);
  } else {
    out += id;
  }
}

void appendStatusName(std::string& out, std::string_view name, bool terminal) {
  if (terminal) {
    term::appendForTerminal(out, name, term::FieldKind::kIdentifier);
  } else if (needsQuotes(name) || name.find_first_of(" ,;") != std::string_view::npos) {
    appendQuoted(out, name);
  } else {
    out += name;
  }
}

Result<std::vector<std::string>> idsOfLines(std::string_view text) {
  std::vector<std::string> ids;
  // Skipped blank lines are counted too, so the number in an error is the line's place in the
  // input.
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Without a final newline end is the size of text, and end + 1 would run past it; the minimum
    // empties text instead, which ends the loop.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!json::isValidUtf8(line)) {
      return std::unexpected(onLine("line", number, Error{"not valid UTF-8"}));
    }
    if (line.starts_with('"')) {
      // A CR LF line end leaves its CR, which is no part of the literal.
      if (line.ends_with('\r')) line.remove_suffix(1);
      auto id = readQuoted(line);
      if (!id) return std::unexpected(onLine("line", number, id.error()));
      ids.push_back(std::move(*id));
      continue;
    }
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    // The search from the back finds at least the character at first, so the length is 1 or more:
    // for "  ab \r" first is 2, the last is 3 and "ab" remains.
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    ids.emplace_back(line);
  }
  return ids;
}

Result<std::vector<std::string>> idsOfNulItems(std::string_view text) {
  std::vector<std::string> ids;
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t end = std::min(text.find('\0'), text.size());
    const std::string_view item = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // A closing NUL leaves no text and so no empty item, but two NULs in a row do: "a", NUL, NUL,
    // "b" is refused at item 2.
    if (item.empty()) return std::unexpected(onLine("item", number, Error{"an empty id"}));
    if (!json::isValidUtf8(item)) {
      return std::unexpected(onLine("item", number, Error{"not valid UTF-8"}));
    }
    ids.emplace_back(item);
  }
  return ids;
}

}  // namespace hv::cmd
