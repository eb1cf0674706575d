// The lines emails find prints for a selected email: the table (tab-separated on a pipe, in
// columns cut to the width on a terminal) and the one-line JSON object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "entity/emails.hpp"

namespace hv::render {

// The table's first line, with its line end.
std::string findTableHeader(bool terminal, std::size_t width);
// One email's row, without its line end; sender and received date come from its detail.
std::string findTableRow(const entity::EmailItems& email, std::string_view sender,
                         std::uint64_t received, bool terminal, std::size_t width);
// One email as a JSON object on one line, without its line end.
std::string findJsonLine(const entity::EmailItems& email, std::string_view sender,
                         std::uint64_t received);

// Seconds since the epoch as "2026-12-01T10:00:00Z".
std::string utcDateTime(std::uint64_t seconds);

// A field of a tab-separated line: TAB, LF, CR and backslash escaped (\t \n \r \\), so a line is
// always one email.
void appendTabField(std::string& out, std::string_view text);

}  // namespace hv::render
