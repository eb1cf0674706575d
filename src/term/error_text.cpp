// Error texts for a terminal: one line, with what the service sent cut to its start and end.
#include "term/error_text.hpp"

#include <algorithm>

#include "term/field_text.hpp"
#include "util/utf8.hpp"

namespace hv::term {

using util::decodeUtf8;

namespace {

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

}  // namespace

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

}  // namespace hv::term
