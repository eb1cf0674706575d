// The lines emails find prints for a selected email: the table (tab-separated on a pipe, in
// columns cut to the width on a terminal) and the one-line JSON object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "entity/emails.hpp"

namespace hv::render {

// How the table is shown: tab-separated for a pipe, or in columns of fixed widths on a terminal
// (so each row is printed as it comes): ID, AGE (since `now`), SIZE with a unit, ACCOUNT, SENDER,
// RECIPIENTS when `wide` or when the width has room, and SUBJECT in the rest of the width. A
// value cut to its column ends in "…".
struct FindTableView {
  bool terminal = false;
  std::size_t width = 80;
  bool wide = false;
  std::int64_t now = 0;  // seconds since the epoch
};

// The table's first line, with its line end.
std::string findTableHeader(const FindTableView& view);
// One email's row, without its line end; sender and received date come from its detail.
std::string findTableRow(const entity::EmailItems& email, std::string_view sender,
                         std::uint64_t received, const FindTableView& view);

// A size in bytes in at most four columns: 512, 1.5K, 233K, 10M (units of 1024).
std::string shortSize(std::uint64_t bytes);
// The time from `then` to `now` in at most four columns: 42s, 17m, 5h, 12d, 3y ("0s" ahead).
std::string shortAge(std::int64_t then, std::int64_t now);
// One email as a JSON object on one line, without its line end.
std::string findJsonLine(const entity::EmailItems& email, std::string_view sender,
                         std::uint64_t received);

// Seconds since the epoch as "2026-12-01T10:00:00Z".
std::string utcDateTime(std::uint64_t seconds);

// A field of a tab-separated line: TAB, LF, CR and backslash escaped (\t \n \r \\), so a line is
// always one email.
void appendTabField(std::string& out, std::string_view text);

}  // namespace hv::render
