// The rows a terminal draws: hv-cli breaks a row itself before the terminal would wrap it, and
// starts the next one behind an indent, so nothing from outside can start a row at the first
// column and pass for a line of the program's own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hv::term {

// The indent of a row that goes on with the row before it.
inline constexpr std::string_view kContinuation = "    ";

// The columns of the terminal on fd: its window size, else the COLUMNS variable, else 80.
std::size_t terminalColumns(int fd);
// The same from a window size (0: none known) and the value of COLUMNS (nullptr: unset).
std::size_t terminalColumns(unsigned short windowColumns, const char* columnsVariable);

// Cuts a line already shown for a terminal to `width` columns, at a character's start.
void cutToWidth(std::string& line, std::size_t width);
// The same, marking a cut with "…" ("..." where the terminal takes no UTF-8) within the width.
void cutWithEllipsis(std::string& line, std::size_t width);

// Text already shown for a terminal (escaped by its kind), laid out in rows of a given width.
class Rows {
 public:
  explicit Rows(std::size_t columns) : columns_(columns == 0 ? 1 : columns) {}

  // Appends text to out; a character that would not fit on the row starts a new row behind
  // `continuation` (kept to less than the width). Line feeds and carriage returns go back to the
  // first column; a tab goes to the next multiple of eight, and one that cannot reach it before
  // the last column starts a new row when more text follows it on its line (it is held until
  // then). With a tab origin, tabs are written as
  // the spaces that reach the next multiple of eight counted from that column, so text shown
  // behind a gutter keeps the alignment it has without one.
  void append(std::string& out, std::string_view shown,
              std::string_view continuation = kContinuation, std::size_t tabOrigin = 0) {
    appendText(out, shown, continuation, tabOrigin, false);
  }
  // As append, but a word that would not fit on the row starts the next one whole, after the
  // space before it, when it fits there (a URL that fits a row can be copied in one piece).
  void appendWords(std::string& out, std::string_view shown,
                   std::string_view continuation = kContinuation, std::size_t tabOrigin = 0) {
    appendText(out, shown, continuation, tabOrigin, true);
  }
  std::size_t column() const { return column_; }
  std::size_t columns() const { return columns_; }

 private:
  void appendText(std::string& out, std::string_view shown, std::string_view continuation,
                  std::size_t tabOrigin, bool words);
  // The indent of a new row, cut to leave one column.
  std::string_view indent(std::string_view continuation) const;
  void fold(std::string& out, std::string_view continuation);

  std::size_t columns_;
  std::size_t column_ = 0;
  bool tabHeld_ = false;  // a tab met where it could not reach its stop, not written yet
};

}  // namespace hv::term
