// A run's progress as one row, drawn again in place.
#include "term/progress.hpp"

#include "term/field_text.hpp"
#include "term/rows.hpp"
#include "util/output.hpp"

namespace hv::term {

std::string withThousands(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

ProgressRow::ProgressRow(util::Output& stream, std::string_view verb, std::string_view name,
                         std::size_t total)
    : stream_(stream), verb_(verb), total_(total) {
  appendForTerminal(name_, name, FieldKind::kIdentifier);
}

std::string ProgressRow::text(std::size_t done, std::size_t columns) const {
  std::string figures = ": ";
  figures += withThousands(done);
  figures += " of ";
  figures += withThousands(total_);
  figures += " (";
  figures += std::to_string(total_ == 0 ? 100 : done * 100 / total_);
  figures += "%)";
  std::string row = verb_;
  row += ' ';
  const std::size_t fixed = terminalWidth(row) + terminalWidth(figures);
  std::string name = name_;
  // At least a character of the name and its mark, or else the row is simply cut.
  if (fixed + 2 <= columns) cutWithEllipsis(name, columns - fixed);
  row += name;
  row += figures;
  cutWithEllipsis(row, columns);
  return row;
}

void ProgressRow::update(util::Output& before, std::size_t done) {
  if (!stream_.terminal()) return;
  // The last column stays free: a row that reaches it would wrap on some terminals, and the
  // next "\r" would go back to the start of the new row only.
  const std::size_t columns = terminalColumns(stream_.fd());
  std::string row = "\r";
  row += text(done, columns > 1 ? columns - 1 : 1);
  row += "\x1b[K";
  shown_ = true;
  (void)before.flush();
  (void)stream_.write(row);
  (void)stream_.flush();
}

void ProgressRow::clear(util::Output& before) {
  if (!shown_) return;
  shown_ = false;
  (void)before.flush();
  (void)stream_.write("\r\x1b[K");
  (void)stream_.flush();
}

}  // namespace hv::term
