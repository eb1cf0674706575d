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

void sortWorstFirst(std::vector<Flagged>& flagged) {
  std::stable_sort(flagged.begin(), flagged.end(), [](const Flagged& a, const Flagged& b) {
    if (a.level != b.level) return a.level > b.level;
    return a.share > b.share;
  });
}

}  // namespace

void describe(Finding& finding, std::vector<Flagged> flagged) {
  sortWorstFirst(flagged);
  std::string summary;
  for (std::size_t i = 0; i < flagged.size() && i < kNamedInStatus; ++i) {
    if (i > 0) summary += "; ";
    summary += flagged[i].text;
  }
  if (flagged.size() > kNamedInStatus) {
    summary += "; and " + std::to_string(flagged.size() - kNamedInStatus) + " more";
  }
  finding.summary = std::move(summary);
  for (const Flagged& f : flagged) {
    finding.level = std::max(finding.level, f.level);
    finding.details.push_back(f.text + " (" + std::string(kLevelNames[f.level]) + ")");
  }
}

std::string perfLabel(std::string_view name) {
  std::string label = "'";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'') {
      label += "''";
    } else if (c == '=' || c == '|' || byte < 0x20 || byte == 0x7f) {
      label += '_';
    } else {
      label += c;
    }
  }
  label += "'";
  return label;
}

std::string humanBytes(std::uint64_t bytes) {
  constexpr std::array<std::string_view, 7> kUnits = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  std::size_t unit = 0;
  double value = static_cast<double>(bytes);
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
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

Result<> printFinding(cli::Command& cmd, std::string_view service, const Finding& finding) {
  std::string text = std::string(service) + " " + std::string(kLevelNames[finding.level]) + " - " +
                     finding.summary;
  if (!finding.perfdata.empty()) text += " | " + finding.perfdata;
  text += '\n';
  for (const auto& line : finding.details) text += line + '\n';
  util::Output& out = cmd.out();
  if (auto written = out.write(text); !written) return written;
  return out.flush();
}

}  // namespace hv::cmd::check
