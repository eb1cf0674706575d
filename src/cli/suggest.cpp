// Suggestions for a mistyped command word.
#include "cli/suggest.hpp"

#include <algorithm>
#include <numeric>

#include "cli/help.hpp"
#include "util/ascii.hpp"

namespace hv::cli {

namespace {

// Inclusive: a name exactly two edits away is still suggested.
constexpr std::size_t kMaxDistance = 2;

using util::asciiLowered;

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::string x = asciiLowered(a);
  const std::string y = asciiLowered(b);
  // One row of the classic table at a time: row[j] is the distance between x[0, i) and y[0, j).
  std::vector<std::size_t> row(y.size() + 1);
  // Turning an empty text into the first j bytes of `y` takes j insertions.
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      // Saved before it is overwritten, since it is the diagonal of the next column. For "ad"
      // against "add" the row goes 0 1 2 3, then 1 0 1 2, then 2 1 0 1, and the distance is 1.
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

std::vector<std::string> suggestionsFor(const Command& parent, std::string_view typed) {
  std::vector<std::string> out;
  const std::string prefix = asciiLowered(typed);
  for (const auto& child : parent.children()) {
    if (!isListed(*child) || isHelpCommand(*child)) continue;
    const std::string_view name = child->name();
    // The prefix test finds abbreviations the distance misses: "rel" is four edits from "release".
    // An empty `typed` is a prefix of every name and so matches each listed child.
    if (editDistance(typed, name) <= kMaxDistance || asciiLowered(name).starts_with(prefix)) {
      out.emplace_back(name);
    }
  }
  return out;
}

std::string suggestionText(const Command& parent, std::string_view typed) {
  const std::vector<std::string> names = suggestionsFor(parent, typed);
  if (names.empty()) return {};
  // Starts with a blank line because resolve appends this text directly to its error message.
  std::string text = "\n\nDid you mean this?\n";
  for (const std::string& name : names) text.append("\t").append(name).append("\n");
  return text;
}

}  // namespace hv::cli
