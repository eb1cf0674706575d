// The scripting recipes, written once in the README. The man page writer reads them from there (its
// EXAMPLES), and so does the test that runs each of them. So the two documents and the commands
// that were tried cannot part.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace hv::docs {

// In the README a recipe is a marker line, a paragraph saying what it does and a shell block:
//
//   <!-- recipe: NAME -->
//   What it does, in Markdown.
//
//   ```sh
//   the command line
//   ```
struct Recipe {
  std::string name;
  std::string description;  // the paragraph, its lines joined by spaces
  std::string script;       // the block's lines, each ended by a line feed
};

// Fails on a marker without its block, on a repeated name or more than one, and when there is no
// recipe at all.
Result<std::vector<Recipe>> readRecipes(std::string_view markdown);

}  // namespace hv::docs
