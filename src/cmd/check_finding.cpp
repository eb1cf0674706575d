// The status line, performance data and detail lines of the check commands.
#include "cmd/check_finding.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "util/output.hpp"

namespace hv::cmd::check {

namespace {

// The accounts or sender objects a check names in its status line; the rest are counted.
constexpr std::size_t kNamedInStatus = 5;

// Level decides first, so a critical object at 0.5 precedes a warning at 0.9. The sort is stable:
// full ties keep the caller's order.
void sortWorstFirst(std::vector<Flagged>& flagged) {
  std::stable_sort(flagged.begin(), flagged.end(), [](const Flagged& a, const Flagged& b) {
    if (a.level != b.level) return a.level > b.level;
    return a.share > b.share;
  });
}

}  // namespace

// Sorts its own copy, replaces the summary and appends to the details. The level is only ever
// raised; an empty list leaves it as it was, with an empty summary.
void describe(Finding& finding, std::vector<Flagged> flagged) {
  sortWorstFirst(flagged);
  std::string summary;
  for (std::size_t i = 0; i < flagged.size() && i < kNamedInStatus; ++i) {
    if (i > 0) summary += "; ";
    summary += flagged[i].text;
  }
  // Seven flagged objects give five texts and then "; and 2 more".
  if (flagged.size() > kNamedInStatus) {
    summary += "; and " + std::to_string(flagged.size() - kNamedInStatus) + " more";
  }
  finding.summary = std::move(summary);
  for (const Flagged& f : flagged) {
    finding.level = std::max(finding.level, f.level);
    finding.details.push_back(f.text + " (" + std::string(kLevelNames[f.level]) + ")");
  }
}

// For example, O'Neil=a becomes 'O''Neil_a'.
void appendPerfLabel(std::string& out, std::string_view name) {
  out += '\'';
  for (const char c : name) {
    // Where char is signed, bytes of UTF-8 names from 0x80 up would be negative and pass for
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'') {
      out += "''";
    } else if (c == '=' || c == '|' || byte < 0x20 || byte == 0x7f) {
      out += '_';
    } else {
      out += c;
    }
  }
  out += '\'';
}

std::string humanBytes(std::uint64_t bytes) {
  constexpr std::array<std::string_view, 7> kUnits = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  std::size_t unit = 0;
  double value = static_cast<double>(bytes);
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  // Rounded after the unit is chosen: 1536 gives 15 tenths, "1.5 KB", while 1048575 stays in KB
  // and reads "1024 KB".
  const auto tenths = static_cast<std::uint64_t>(std::llround(value * 10));
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0 && unit > 0) {
    // Appended piece by piece: g++ 12 -O3 warns falsely on "." + std::string.
    text += '.';
    text += std::to_string(tenths % 10);
  }
  text += ' ';
  text += kUnits[unit];
  return text;
}

double shareOf(std::uint64_t amount, std::uint64_t limit) {
  return limit == 0 ? 0 : static_cast<double>(amount) / static_cast<double>(limit);
}

// The level indexes kLevelNames, so it must be 0 to 3. The first failed write ends the report and
// is returned.
Result<> printFinding(cli::Command& cmd, std::string_view service, const Finding& finding) {
  std::string head(service);
  head.append(" ").append(kLevelNames[finding.level]).append(" - ").append(finding.summary);
  if (!finding.perfdata.empty()) head += " | ";
  util::Output& out = cmd.out();
  // The performance data of every account can be large: written as it stands, not copied.
  for (const std::string_view piece :
       {std::string_view(head), std::string_view(finding.perfdata), std::string_view("\n")}) {
    if (auto written = out.write(piece); !written) return written;
  }
  for (const auto& line : finding.details) {
    if (auto written = out.write(line); !written) return written;
    if (auto written = out.write("\n"); !written) return written;
  }
  // Output still held back is written here, so this result counts as much as those of the writes.
  return out.flush();
}

}  // namespace hv::cmd::check
