// What a check of the check commands found, and how it is written for a monitoring system: one
// status line with the level and the worst objects, performance data after "|", the details after.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "util/error.hpp"

namespace hv::cmd::check {

enum Level : int { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };
constexpr std::array<std::string_view, 4> kLevelNames = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// What a check found: its level, the text after the level in the status line, the performance
// data and the lines that follow the status line.
struct Finding {
  int level = kOk;
  std::string summary;
  std::string perfdata;
  std::vector<std::string> details;
};

// One object that reached a threshold (or an account that is not active), ordered worst first.
struct Flagged {
  int level;
  double share;  // of its limit
  std::string text;
};

// The status line names the worst objects and counts the others; the lines after it list them
// all with their level.
void describe(Finding& finding, std::vector<Flagged> flagged);

// Appends a label of the performance data: quoted, a quote doubled, and "=", control characters
// and "|" (which the data cannot hold) replaced by "_".
void appendPerfLabel(std::string& out, std::string_view name);

// "100 MB", "1.5 GB": one decimal, left out when it is zero.
std::string humanBytes(std::uint64_t bytes);

// amount / limit; 0 when there is no limit.
double shareOf(std::uint64_t amount, std::uint64_t limit);

// The finding on standard output, as `service LEVEL - summary | perfdata` and the detail lines.
Result<> printFinding(cli::Command& cmd, std::string_view service, const Finding& finding);

}  // namespace hv::cmd::check
