// Suggestions for a mistyped command word: children whose name is close to it or starts with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace hv::cli {

// Insertions, deletions and substitutions between the two texts, byte by byte, after lower-casing
// ASCII letters.
std::size_t editDistance(std::string_view a, std::string_view b);

// Names of the listed children of `parent` (never `help`, never hidden) within edit distance 2 of
// `typed` or starting with it, case-insensitively, in the order they were added.
std::vector<std::string> suggestionsFor(const Command& parent, std::string_view typed);

// "\n\nDid you mean this?\n" and "\t<name>\n" per suggestion; empty without any.
std::string suggestionText(const Command& parent, std::string_view typed);

}  // namespace hv::cli
