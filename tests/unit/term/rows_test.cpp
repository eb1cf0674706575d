/*
 * Checks how text is fitted to a terminal's width: where the width comes from, how long text is
 * folded into rows, and how a single line is cut in place. A Rows object remembers the column
 * between append() calls, so pieces appended one after another share a row. Width is counted in
 * terminal columns, not bytes, which is why the inputs mix wide characters, combining marks and
 * tabs.
 */
#include "term/rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv::term {
namespace {

TEST(Rows, TheWidthComesFromTheWindowThenColumnsThenEighty) {
  EXPECT_EQ(terminalColumns(132, "100"), 132u);
  EXPECT_EQ(terminalColumns(0, "100"), 100u);
  // The whole text has to be a positive number that fits; a leading blank, a trailing letter or
  // too many digits give 80.
  for (const char* bad : {"", "0", "-5", "12x", " 90", "999999999999999999999"}) {
    EXPECT_EQ(terminalColumns(0, bad), 80u) << bad;
  }
  EXPECT_EQ(terminalColumns(0, nullptr), 80u);
}

struct FoldCase {
  const char* name;
  std::size_t columns;
  std::vector<std::string> pieces;  // appended one after another
  std::string out;
};

// With 10 columns, 20 letters become rows of 10, 6 and 4, since each further row spends 4 columns
// on its indent. With 3 columns the indent shrinks to 2, which leaves room for one letter a row.
const FoldCase kFoldCases[] = {
    {"fits", 10, {"abcdefghij"}, "abcdefghij"},
    {"one too many", 10, {"abcdefghijk"}, "abcdefghij\n    k"},
    {"rows go on behind the indent",
     10,
     {std::string(20, 'x')},
     "xxxxxxxxxx\n    xxxxxx\n    xxxx"},
    {"a line feed starts over", 6, {"abc\nabcdef", "g"}, "abc\nabcdef\n    g"},
    {"a CR LF starts over", 6, {"abcdef\r\nabcdef"}, "abcdef\r\nabcdef"},
    {"a wide character does not split", 5, {"abcd\xe5\xb1\xb1"}, "abcd\n    \xe5\xb1\xb1"},
    {"marks take no column",
     3,
     {"e\xcc\x81"
      "e\xcc\x81"
      "e\xcc\x81"},
     "e\xcc\x81"
     "e\xcc\x81"
     "e\xcc\x81"},
    {"a tab that cannot reach its stop", 10, {"ab\tc\td"}, "ab\tc\n    \td"},
    {"a tab within the row", 20, {"ab\tc\td"}, "ab\tc\td"},
    {"pieces share the row", 8, {"Key: ", "abcdef"}, "Key: abc\n    def"},
    {"an indent too wide for the row", 3, {"abcdefg"}, "abc\n  d\n  e\n  f\n  g"},
};

TEST(Rows, FoldsWhatWouldPassTheWidth) {
  for (const FoldCase& c : kFoldCases) {
    SCOPED_TRACE(c.name);
    Rows rows(c.columns);
    std::string out;
    for (const std::string& piece : c.pieces) rows.append(out, piece);
    EXPECT_EQ(out, c.out);
  }
}

TEST(Rows, ACutLineEndsAtACharacterThatFitsWhole) {
  struct Case {
    std::string line;
    std::size_t width;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"abcdef", 4, "abcd"},         {"abc", 3, "abc"},
      {"ab\u4e00cd", 3, "ab"},        // a wide character that would pass the edge goes whole
      {"ab\u4e00cd", 4, "ab\u4e00"},  // and one that just fits stays whole
      {"a\u00e9b", 2, "a\u00e9"},     // two bytes, one column
  };
  // Taken by value: cutToWidth() changes the string it is given, and the table is const.
  for (Case c : cases) {
    cutToWidth(c.line, c.width);
    EXPECT_EQ(c.line, c.out) << c.width;
  }
}

TEST(Rows, ABodyRowGoesOnBehindItsOwnMarkWithItsTabsCountedFromTheGutter) {
  Rows rows(6);
  std::string out;
  rows.append(out, "| ");
  rows.append(out, "abcdefgh", ": ", 2);
  EXPECT_EQ(out, "| abcd\n: efgh");

  // Behind the gutter "abcdef\tx" and "ab\tx" still put x in one column.
  Rows wide(40);
  std::string table;
  for (const std::string_view line : {"abcdef\tx", "ab\tx", "\t\tx"}) {
    wide.append(table, "\n| ");
    wide.append(table, line, ": ", 2);
  }
  // Tab stops are counted after the two gutter columns: abcdef gets 2 spaces and ab gets 6, so
  // both reach column 8.
  EXPECT_EQ(table, "\n| abcdef  x\n| ab      x\n|                 x");
}

}  // namespace
}  // namespace hv::term
