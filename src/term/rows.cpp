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

using util::Decoded;
using util::decodeUtf8;
namespace {
constexpr std::size_t kDefaultColumns = 80;
constexpr std::size_t kTabStop = 8;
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

void Rows::fold(std::string& out, std::string_view continuation) {
  // An indent as wide as the row would leave no room: it is cut to leave one column.
  if (continuation.size() >= columns_) continuation = continuation.substr(0, columns_ - 1);
  out += '\n';
  out.append(continuation);
  column_ = terminalWidth(continuation);
}

void Rows::append(std::string& out, std::string_view shown, std::string_view continuation,
                  std::size_t tabOrigin) {
  // The column a tab at `column_` reaches.
  const auto tabStop = [&] {
    const std::size_t origin = std::min(tabOrigin, column_);
    return origin + ((column_ - origin) / kTabStop + 1) * kTabStop;
  };
  std::size_t i = 0;
  while (i < shown.size()) {
    const char c = shown[i];
    if (c == '\n' || c == '\r') {
      out += c;
      column_ = 0;
      ++i;
      continue;
    }
    if (c == '\t') {
      // A tab stops at the last column at most: one that cannot reach its stop starts a new row.
      if (tabStop() >= columns_) fold(out, continuation);
      const std::size_t stop = std::min(tabStop(), columns_ - 1);
      if (tabOrigin == 0) {
        out += c;
      } else {
        out.append(stop > column_ ? stop - column_ : 0, ' ');
      }
      column_ = std::max(stop, column_);
      ++i;
      continue;
    }
    const std::size_t length = decodeUtf8(shown.substr(i)).width;
    const std::string_view character = shown.substr(i, length);
    const std::size_t width = terminalWidth(character);
    if (column_ + width > columns_ && column_ > 0) fold(out, continuation);
    out.append(character);
    column_ += width;
    i += length;
  }
}

void cutToWidth(std::string& line, std::size_t width) {
  std::size_t used = 0, at = 0;
  while (at < line.size()) {
    std::size_t next = at + 1;
    while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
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
