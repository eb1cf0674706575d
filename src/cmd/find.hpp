// The selection of emails find: its filters as read from the command line, and the tests the
// command applies. Kept apart from the command so the rules are tested on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace hv::cmd::find {

// An address (user@example.com), a domain (@example.com) or a glob with `*`, matched without
// regard to ASCII case against the whole address.
struct Pattern {
  std::string text;  // lower case
};

// Refuses what is none of the three forms; the error names `flag`.
Result<Pattern> readPattern(std::string_view flag, std::string_view value);
// The address inside "Name <user@example.com>", else the text itself; then matched.
bool matches(const Pattern& pattern, std::string_view address);

// `30d`, `12h`, `90m` before `now` (seconds since the epoch), or an ISO 8601 / RFC 3339
// date-time (a date alone is its midnight in UTC): the moment as seconds since the epoch.
Result<std::int64_t> readAge(std::string_view flag, std::string_view value, std::int64_t now);

// Bytes, with an optional K, M or G (powers of 1024).
Result<std::uint64_t> readSize(std::string_view flag, std::string_view value);

// Whether `text` holds `part`, without regard to ASCII case.
bool containsIgnoringCase(std::string_view text, std::string_view part);

}  // namespace hv::cmd::find
