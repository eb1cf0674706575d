// The text forms of email ids: every id makes the round trip through a line or a NUL item, and
// what cannot be read back exactly is refused naming where it is.
#include "cmd/id_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv::cmd {
namespace {

using namespace std::string_literals;

// An id is quoted only when a plain line could not give it back: when it is empty, has a space at
// either end, starts with a quote, or holds a backslash or control character. A quote further in,
// as in x"y, needs nothing. The s suffix on one case keeps the text after its NUL.
TEST(IdText, EveryIdSurvivesTheLineForm) {
  struct Case {
    std::string id, line;
  };
  const std::vector<Case> cases = {
      {"ID000001", "ID000001"},
      {"a b", "a b"},  // a space inside is kept as it stands
      {"ünï-€", "ünï-€"},
      {"x\"y", "x\"y"},
      {"-5DEAD", "-5DEAD"},
      {"", R"("")"},
      {" SP1", R"(" SP1")"},
      {"SP1 ", R"("SP1 ")"},
      {"NL1\nNL2", R"("NL1\nNL2")"},
      {"a\tb\rc", R"("a\tb\rc")"},
      {"back\\slash", R"("back\\slash")"},
      {"\"quoted\"", R"("\"quoted\"")"},
      {"\b\f\x01\x1f\x7f", R"("\b\f\u0001\u001f\u007f")"},
      {"nul\0x"s, R"("nul\u0000x")"},
      {"\xff", "\xff"},  // not from a line, but printed as it is
  };
  for (const auto& c : cases) {
    std::string line;
    // The line is appended without a newline, so the caller adds the separator, as the reading
    // step below does.
    appendIdLine(line, c.id);
    EXPECT_EQ(line, c.line);
    if (c.id == "\xff") continue;  // standard input refuses it, below
    auto read = idsOfLines(line + "\n");
    ASSERT_TRUE(read) << c.line << ": " << read.error().text;
    EXPECT_EQ(*read, std::vector<std::string>{c.id}) << c.line;
  }
}

TEST(IdText, LinesAreTrimmedUnlessQuotedAndBadOnesAreRefusedByNumber) {
  auto ids = idsOfLines("  a \r\n\n\t b\r\n\"\\u00e9 \\ud83d\\ude00\\/\"\r\nc");
  ASSERT_TRUE(ids) << ids.error().text;
  EXPECT_EQ(*ids, (std::vector<std::string>{"a", "b", "é 😀/", "c"}));
  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {"a\n\"b\" c\n", "line 2 of standard input: not one whole quoted id"},
      {"\"b\n", "line 1 of standard input: not one whole quoted id"},
      {"\"\\x41\"", "line 1 of standard input: not one whole quoted id"},
      {"\"\\ud800\"", "line 1 of standard input: not one whole quoted id"},
      {"\"\\udc00\"", "line 1 of standard input: not one whole quoted id"},
      {"\"\\u12\"", "line 1 of standard input: not one whole quoted id"},
      {"\"a\tb\"", "line 1 of standard input: not one whole quoted id"},
      {"ok\nok\n\xe9t\xe9\n", "line 3 of standard input: not valid UTF-8"},
      {"\xef\xbf\xbd\n\xff\n", "line 2 of standard input: not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto read = idsOfLines(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().text, c.error);
  }
}

// NUL is the only separator here: spaces, newlines and quotes belong to the id. An empty item is
// an error, not skipped as a blank line is, yet empty input gives an empty list.
TEST(IdText, NulItemsAreTakenAsTheyAre) {
  auto ids = idsOfNulItems(" a\0b\n\0\"c\""s);
  ASSERT_TRUE(ids) << ids.error().text;
  EXPECT_EQ(*ids, (std::vector<std::string>{" a", "b\n", "\"c\""}));
  EXPECT_EQ(idsOfNulItems("a\0\0b"s).error().text, "item 2 of standard input: an empty id");
  EXPECT_EQ(idsOfNulItems("a\0\xc3"s).error().text, "item 2 of standard input: not valid UTF-8");
  EXPECT_TRUE(idsOfNulItems("")->empty());
}

// Stricter than the line form of ids: an inner space, a comma or a semicolon is enough for quotes.
// The last name would otherwise break the status into two lines, the second reading like a report
// about another account.
TEST(IdText, StatusNamesQuoteWhatWouldBlurTheLine) {
  struct Case {
    std::string name, shown;
  };
  const std::vector<Case> cases = {
      {"acme", "acme"},
      {"Big Corp", R"("Big Corp")"},
      {"a,b", R"("a,b")"},
      {"a;b", R"("a;b")"},
      {"acme in 1 request\nreleased 250 emails of globex",
       R"("acme in 1 request\nreleased 250 emails of globex")"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendStatusName(out, c.name, false);
    EXPECT_EQ(out, c.shown);
  }
}

}  // namespace
}  // namespace hv::cmd
