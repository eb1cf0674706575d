// The table and JSON lines of emails find.
#include "render/find_table.hpp"

#include <ctime>
#include <utility>

#include "json/write.hpp"
#include "term/field_text.hpp"
#include "term/rows.hpp"
#include "util/escape.hpp"

namespace hv::render {

namespace {

std::string recipientsText(const entity::EmailItems& email, std::string_view between) {
  std::string text;
  for (const json::Text& r : *email.Recipients) {
    if (!text.empty()) text += between;
    text += r.view();
  }
  return text;
}

std::string tabRow(const entity::EmailItems& email, std::string_view sender,
                   std::uint64_t received) {
  std::string line;
  appendTabField(line, email.EmailID.view());
  line += '\t' + utcDateTime(received) + '\t' + std::to_string(email.SizeBytes) + '\t';
  appendTabField(line, email.AccountName.view());
  line += '\t';
  appendTabField(line, sender);
  line += '\t';
  appendTabField(line, recipientsText(email, ","));
  line += '\t';
  appendTabField(line, email.Subject.view());
  return line;
}

// The columns of the terminal's table, two spaces apart; SUBJECT takes what is left.
constexpr std::size_t kIdColumns = 16, kAgeColumns = 4, kSizeColumns = 4, kAccountColumns = 10,
                      kSenderColumns = 22, kRecipientsColumns = 24;
constexpr std::string_view kGap = "  ";
// From this width RECIPIENTS is shown without being asked for: SUBJECT keeps 60 columns.
constexpr std::size_t kWideFrom = 150;

// A row of the terminal's table, built cell by cell.
class ShownRow {
 public:
  // `marked`: a value the row's end cuts is marked too (the heading's words need no mark).
  ShownRow(std::size_t width, bool marked) : width_(width), marked_(marked) {}

  // A cell of `columns`, text already shown for a terminal: cut with a mark, padded (on the
  // left when `right`).
  void cell(std::string text, std::size_t columns, bool right = false) {
    term::cutWithEllipsis(text, columns);
    const std::size_t shown = term::terminalWidth(text);
    const std::size_t pad = shown < columns ? columns - shown : 0;
    if (right) line_.append(pad, ' ');
    line_ += text;
    if (!right) line_.append(pad, ' ');
    line_ += kGap;
    used_ += columns + kGap.size();
  }
  void last(std::string text) {
    if (used_ < width_) {
      term::cutWithEllipsis(text, width_ - used_);
      line_ += text;
    } else if (marked_) {
      // The fixed columns alone are wider than the terminal (-o wide on a narrow one).
      term::cutWithEllipsis(line_, width_);
    } else {
      term::cutToWidth(line_, width_);
    }
    // No blanks at the end of a row.
    line_.erase(line_.find_last_not_of(' ') + 1);
  }
  std::string take() { return std::move(line_); }

 private:
  std::size_t width_;
  bool marked_;
  std::size_t used_ = 0;
  std::string line_;
};

bool showsRecipients(const FindTableView& view) {
  return view.wide || view.width >= kWideFrom;
}

std::string shownRow(const entity::EmailItems& email, std::string_view sender,
                     std::uint64_t received, const FindTableView& view) {
  using term::FieldKind;
  ShownRow row(view.width, true);
  row.cell(term::forTerminal(email.EmailID.view(), FieldKind::kIdentifier), kIdColumns);
  row.cell(shortAge(static_cast<std::int64_t>(received), view.now), kAgeColumns, true);
  row.cell(shortSize(email.SizeBytes), kSizeColumns, true);
  row.cell(term::forTerminal(email.AccountName.view(), FieldKind::kIdentifier), kAccountColumns);
  row.cell(term::forTerminal(sender, FieldKind::kIdentifier), kSenderColumns);
  if (showsRecipients(view)) {
    std::string recipients;
    for (const json::Text& r : *email.Recipients) {
      if (!recipients.empty()) recipients += ',';
      term::appendForTerminal(recipients, r.view(), FieldKind::kIdentifier);
    }
    row.cell(std::move(recipients), kRecipientsColumns);
  }
  row.last(term::forTerminal(email.Subject.view(), FieldKind::kLine));
  return row.take();
}

}  // namespace

std::string findTableHeader(const FindTableView& view) {
  if (!view.terminal) return "ID\tRECEIVED\tSIZE\tACCOUNT\tSENDER\tRECIPIENTS\tSUBJECT\n";
  ShownRow row(view.width, false);
  row.cell("ID", kIdColumns);
  row.cell("AGE", kAgeColumns, true);
  row.cell("SIZE", kSizeColumns, true);
  row.cell("ACCOUNT", kAccountColumns);
  row.cell("SENDER", kSenderColumns);
  if (showsRecipients(view)) row.cell("RECIPIENTS", kRecipientsColumns);
  row.last("SUBJECT");
  return row.take() + "\n";
}

std::string findTableRow(const entity::EmailItems& email, std::string_view sender,
                         std::uint64_t received, const FindTableView& view) {
  return view.terminal ? shownRow(email, sender, received, view) : tabRow(email, sender, received);
}

std::string shortSize(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes);
  constexpr std::string_view kUnits = "KMGTPE";
  // Tenths of the unit, rounded down, so a size is never shown larger than it is.
  std::uint64_t unit = 1024;
  std::size_t i = 0;
  while (i + 1 < kUnits.size() && bytes / unit >= 1000) {
    unit *= 1024;
    ++i;
  }
  const std::uint64_t whole = bytes / unit;
  // Appended piece by piece: g++ 12 reports a false overlap in the optimised concatenation.
  std::string text = std::to_string(whole);
  if (whole < 10) {
    text += '.';
    text += static_cast<char>('0' + bytes % unit * 10 / unit);
  }
  text += kUnits[i];
  return text;
}

std::string shortAge(std::int64_t then, std::int64_t now) {
  const std::int64_t s = now > then ? now - then : 0;
  constexpr std::int64_t kMinute = 60, kHour = 3600, kDay = 86400, kYear = 365 * kDay;
  const auto [count, unit] = s < 2 * kMinute ? std::pair{s, 's'}
                             : s < 2 * kHour ? std::pair{s / kMinute, 'm'}
                             : s < 2 * kDay  ? std::pair{s / kHour, 'h'}
                             : s < 2 * kYear ? std::pair{s / kDay, 'd'}
                                             : std::pair{s / kYear, 'y'};
  std::string text = std::to_string(count);
  text += unit;
  return text;
}

std::string findJsonLine(const entity::EmailItems& email, std::string_view sender,
                         std::uint64_t received) {
  std::string line = R"({"id":)";
  json::appendString(line, email.EmailID.view());
  line += R"(,"account_name":)";
  json::appendString(line, email.AccountName.view());
  line += R"(,"size_bytes":)" + std::to_string(email.SizeBytes) + R"(,"recipients":[)";
  bool first = true;
  for (const json::Text& r : *email.Recipients) {
    if (!first) line += ',';
    first = false;
    json::appendString(line, r.view());
  }
  line += R"(],"subject":)";
  json::appendString(line, email.Subject.view());
  line += R"(,"sender":)";
  json::appendString(line, sender);
  line += R"(,"received_date":")" + utcDateTime(received) + "\"}";
  return line;
}

std::string utcDateTime(std::uint64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

void appendTabField(std::string& out, std::string_view text) {
  for (char c : text) {
    if (!util::appendFieldEscape(out, c)) out += c;
  }
}

}  // namespace hv::render
