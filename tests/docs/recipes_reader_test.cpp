// Reading the recipes out of the README: what the man page and the recipes test both rely on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recipes.hpp"

namespace hv::docs {
namespace {

using ::testing::HasSubstr;

// The block under the title stands before the first marker, so it must not count: two recipes come
// back, not three. The two paragraph lines are joined by one space, while the block keeps its line
// breaks and indentation. The empty line between paragraph and block is optional: the first recipe
// has one, the second does not.
TEST(ReadRecipes, TakesNameParagraphAndBlock) {
  constexpr std::string_view kMarkdown =
      "# Title\n"
      "```sh\nnot a recipe\n```\n"
      "<!-- recipe: first -->\n"
      "Does `one` thing,\n"
      "on two lines.\n"
      "\n"
      "```sh\n"
      "a |\n"
      "  b\n"
      "```\n"
      "<!-- recipe: second -->\n"
      "Other.\n"
      "```sh\n"
      "c\n"
      "```\n";
  auto recipes = readRecipes(kMarkdown);
  ASSERT_TRUE(recipes) << recipes.error().text;
  ASSERT_EQ(recipes->size(), 2u);
  const Recipe& first = recipes->at(0);
  EXPECT_EQ(first.name, "first");
  EXPECT_EQ(first.description, "Does `one` thing, on two lines.");
  EXPECT_EQ(first.script, "a |\n  b\n");
  EXPECT_EQ(recipes->at(1).name, "second");
  EXPECT_EQ(recipes->at(1).script, "c\n");
}

TEST(ReadRecipes, RefusesWhatWouldLoseARecipe) {
  struct Case {
    std::string_view markdown;
    // Part of the message, matched as a substring, so the wording around it may change.
    std::string_view error;
  };
  const Case cases[] = {
      {"no recipes here\n", "holds no recipe"},
      {"<!-- recipe: a -->\nText.\n<!-- recipe: b -->\nText.\n```sh\nx\n```\n",
       "line 3: recipe a has no block"},
      {"<!-- recipe: a -->\nText.\n```sh\nx\n", "recipe a has no complete ```sh block"},
      {"<!-- recipe: a -->\nText.\n```sh\n```\n", "recipe a has no complete ```sh block"},
      {"<!-- recipe: a -->\n```sh\nx\n```\n", "recipe a says nothing"},
      {"<!-- recipe: -->\n", "names one recipe"},
      {"<!-- recipe: a b -->\n", "names one recipe"},
      {"<!-- recipe: a\n", "ends in -->"},
      {"<!-- recipe: a -->\nT.\n```sh\nx\n```\n<!-- recipe: a -->\nT.\n```sh\ny\n```\n",
       "recipe a twice"},
  };
  for (const Case& c : cases) {
    auto recipes = readRecipes(c.markdown);
    // Stops here if the text was accepted, since there would be no error to read in the next line.
    ASSERT_FALSE(recipes) << c.markdown;
    EXPECT_THAT(recipes.error().text, HasSubstr(c.error)) << c.markdown;
  }
}

}  // namespace
}  // namespace hv::docs
