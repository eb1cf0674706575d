// A run's progress as one row on a terminal, drawn again in place at each step:
// "releasing acme: 12,000 of 60,000 (20%)". The row is cut to the terminal's width, so it never
// wraps and no earlier row is left behind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hv::util {
class Output;
}

namespace hv::term {

// 60000 as "60,000".
std::string withThousands(std::size_t n);

class ProgressRow {
 public:
  // `verb` is the program's own word ("releasing"); `name` comes from outside and is shown as a
  // name is. Nothing is drawn unless `stream` is a terminal.
  ProgressRow(util::Output& stream, std::string_view verb, std::string_view name,
              std::size_t total);

  // The row for `done` of the total, fitted to `columns`: the name is cut first, so the figures
  // stay whole while they fit.
  std::string text(std::size_t done, std::size_t columns) const;

  // Draws the row, after what `before` holds.
  void update(util::Output& before, std::size_t done);
  // Takes the row away before a line of its own is written.
  void clear(util::Output& before);

 private:
  util::Output& stream_;
  std::string verb_;
  std::string name_;  // as a terminal shows it
  std::size_t total_;
  bool shown_ = false;
};

}  // namespace hv::term
