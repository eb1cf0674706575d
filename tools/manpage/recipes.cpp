// Reads the scripting recipes out of the README.
#include "recipes.hpp"

#include <algorithm>

namespace hv::docs {

namespace {

// Turns the README text into recipes in one forward pass. readRecipes skips lines until a marker,
// checks its name and hands the same Lines reader to readBody, which takes lines up to the closing
// fence, so the search goes on behind the block. The first fault ends the whole reading, and no
// partial list is returned.
constexpr std::string_view kMarker = "<!-- recipe:";
constexpr std::string_view kMarkerEnd = "-->";
constexpr std::string_view kBlockStart = "```sh";
constexpr std::string_view kBlockEnd = "```";

class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool done() const { return at_ >= text_.size(); }
  std::string_view next() {
    const std::size_t end = std::min(text_.find('\n', at_), text_.size());
    std::string_view line = text_.substr(at_, end - at_);
    // Steps over the line feed. For "a\nb" the position goes 0, 2, 4, past the size of 3, which is
    // why done() compares with >=.
    at_ = end + 1;
    ++number_;
    return line;
  }
  std::size_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t number_ = 0;
};

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string_view::npos) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    out.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// The number counts lines already taken, so it names the line just read, starting at 1.
std::unexpected<Error> failAt(const Lines& lines, std::string_view what) {
  return fail("README line " + std::to_string(lines.number()) + ": " + std::string(what));
}

// Everything after the marker line up to the end of the block.
Result<Recipe> readBody(Lines& lines, Recipe recipe) {
  // Fences must match the whole line: "```sh" with a trailing space counts as description. If the
  // text ends first, the next loop does not run and the missing block is reported below.
  while (!lines.done()) {
    std::string_view line = lines.next();
    if (line == kBlockStart) break;
    if (line.starts_with(kMarker)) return failAt(lines, "recipe " + recipe.name + " has no block");
    if (line.empty()) continue;
    if (!recipe.description.empty()) recipe.description += ' ';
    recipe.description += line;
  }
  bool closed = false;
  while (!lines.done() && !closed) {
    std::string_view line = lines.next();
    closed = line == kBlockEnd;
    if (!closed) recipe.script.append(line).push_back('\n');
  }
  if (!closed || recipe.script.empty()) {
    return failAt(lines, "recipe " + recipe.name + " has no complete ```sh block");
  }
  if (recipe.description.empty()) return failAt(lines, "recipe " + recipe.name + " says nothing");
  return recipe;
}

}  // namespace

Result<std::vector<Recipe>> readRecipes(std::string_view markdown) {
  std::vector<Recipe> recipes;
  Lines lines(markdown);
  while (!lines.done()) {
    std::string_view line = lines.next();
    if (!line.starts_with(kMarker)) continue;
    if (!line.ends_with(kMarkerEnd)) return failAt(lines, "a recipe marker ends in -->");
    line.remove_prefix(kMarker.size());
    line.remove_suffix(kMarkerEnd.size());
    std::vector<std::string> names = words(line);
    // "<!-- recipe: a b -->" leaves two words and an empty marker none; both are refused.
    if (names.size() != 1) return failAt(lines, "a recipe marker names one recipe");
    Recipe recipe;
    recipe.name = names.front();
    for (const Recipe& known : recipes) {
      if (known.name == recipe.name) return failAt(lines, "recipe " + recipe.name + " twice");
    }
    auto read = readBody(lines, std::move(recipe));
    if (!read) return std::unexpected(read.error());
    recipes.push_back(std::move(*read));
  }
  if (recipes.empty()) return fail("the README holds no recipe");
  return recipes;
}

}  // namespace hv::docs
