// Rows of the terminal: its width and the folding of text at it.
#include "term/rows.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "term/field_text.hpp"
#include "util/utf8.hpp"

namespace hv::term {

using util::decodeUtf8;
namespace {
constexpr std::size_t kDefaultColumns = 80;
constexpr std::size_t kTabStop = 8;
// U+FE0F VARIATION SELECTOR-16 in UTF-8.
constexpr std::string_view kEmojiSelector = "\xEF\xB8\x8F";
}  // namespace

std::size_t terminalColumns(unsigned short windowColumns, const char* columnsVariable) {
  if (windowColumns > 0) return windowColumns;
  if (columnsVariable != nullptr) {
    const char* end = columnsVariable + std::strlen(columnsVariable);
    std::size_t value = 0;
    const auto [ptr, ec] = std::from_chars(columnsVariable, end, value);
    if (ec == std::errc() && ptr == end && value > 0 && value <= 100000) return value;
  }
  return kDefaultColumns;
}

std::size_t terminalColumns(int fd) {
  winsize size{};
  const unsigned short window = ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  return terminalColumns(window, std::getenv("COLUMNS"));
}

std::string_view Rows::indent(std::string_view continuation) const {
  // An indent as wide as the row would leave no room.
  if (continuation.size() >= columns_) continuation = continuation.substr(0, columns_ - 1);
  return continuation;
}

void Rows::fold(std::string& out, std::string_view continuation) {
  continuation = indent(continuation);
  out += '\n';
  out.append(continuation);
  column_ = terminalWidth(continuation);
}

void Rows::appendText(std::string& out, std::string_view shown, std::string_view continuation,
                      std::size_t tabOrigin, bool words) {
  // The column a tab at `column_` reaches.
  const auto tabStop = [&] {
    const std::size_t origin = std::min(tabOrigin, column_);
    return origin + ((column_ - origin) / kTabStop + 1) * kTabStop;
  };
  // Where the last word on this row starts in `out`, and at which column (npos: none).
  std::size_t wordAt = std::string::npos;
  std::size_t wordColumn = 0;
  const auto startRow = [&] { wordAt = std::string::npos; };
  // Writes a tab that goes to its stop, or to the last column at most.
  const auto putTab = [&] {
    const std::size_t stop = std::min(tabStop(), columns_ - 1);
    if (tabOrigin == 0) {
      out += '\t';
    } else {
      out.append(stop > column_ ? stop - column_ : 0, ' ');
    }
    column_ = std::max(stop, column_);
    if (words) {
      wordAt = out.size();
      wordColumn = column_;
    }
  };
  std::size_t i = 0;
  while (i < shown.size()) {
    const char c = shown[i];
    if (tabHeld_) {
      // A tab that could not reach its stop: at the end of a line it shows nothing, so it stays on
      // its row; before more text it starts a new row.
      tabHeld_ = false;
      if (c != '\n' && c != '\r') {
        fold(out, continuation);
        startRow();
      }
      putTab();
    }
    if (c == '\n' || c == '\r') {
      out += c;
      column_ = 0;
      startRow();
      ++i;
      continue;
    }
    if (c == '\t') {
      if (tabStop() >= columns_) {
        tabHeld_ = true;
      } else {
        putTab();
      }
      ++i;
      continue;
    }
    std::size_t length = 1;
    std::size_t width = c >= ' ' && c < '\x7f' ? 1 : 0;
    if (static_cast<unsigned char>(c) >= 0x80 || shown.substr(i + 1).starts_with(kEmojiSelector)) {
      // A character and the U+FE0F that may make it a wide emoji are placed as one.
      length = decodeUtf8(shown.substr(i)).width;
      if (shown.substr(i + length).starts_with(kEmojiSelector)) length += kEmojiSelector.size();
      width = terminalWidth(shown.substr(i, length));
    }
    if (column_ + width > columns_ && column_ > 0) {
      const std::size_t indentWidth = terminalWidth(indent(continuation));
      if (wordAt != std::string::npos && wordAt < out.size() &&
          indentWidth + (column_ - wordColumn) + width <= columns_) {
        // The word so far moves to the next row with the rest of it.
        std::string start = "\n";
        start.append(indent(continuation));
        out.insert(wordAt, start);
        column_ = indentWidth + (column_ - wordColumn);
      } else {
        fold(out, continuation);
      }
      startRow();
    }
    out.append(shown.substr(i, length));
    column_ += width;
    i += length;
    if (words && c == ' ') {
      wordAt = out.size();
      wordColumn = column_;
    }
  }
}

// Cuts by whole characters; a variation selector stays with the character it widens.
void cutToWidth(std::string& line, std::size_t width) {
  constexpr std::string_view kVs16 = "\xEF\xB8\x8F";
  std::size_t used = 0, at = 0;
  while (at < line.size()) {
    std::size_t next = at + 1;
    while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
    if (std::string_view(line).substr(next, kVs16.size()) == kVs16) next += kVs16.size();
    used += terminalWidth(std::string_view(line).substr(at, next - at));
    if (used > width) {
      line.resize(at);
      return;
    }
    at = next;
  }
}

void cutWithEllipsis(std::string& line, std::size_t width) {
  if (terminalWidth(line) <= width) return;
  const bool utf8 = terminalTakesUtf8();
  const std::size_t markColumns = utf8 ? 1 : 3;
  if (width < markColumns) {
    cutToWidth(line, width);
    return;
  }
  cutToWidth(line, width - markColumns);
  line += utf8 ? "…" : "...";
}

}  // namespace hv::term
