/*
 * Checks the helpers that make text mismatches readable: escaping, the line diff and the assertion
 * built on both. Expected strings are spelled out in full, so a change in the output format shows
 * up here.
 */
#include "support/text.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace hv::test {
namespace {

TEST(Text, EscapedShowsEveryByte) {
  EXPECT_EQ(escaped("a\tb \n"), R"("a\tb \n")");
  EXPECT_EQ(escaped("q\"\\\r"), R"("q\"\\\r")");
  // The explicit length is needed because the leading zero byte would otherwise end the string.
  EXPECT_EQ(escaped(std::string("\0\x1b\x7f", 3)), R"("\x00\x1B\x7F")");
  EXPECT_EQ(escaped("Grüße"), "\"Grüße\"");
  // 0xC3 opens a two-byte UTF-8 sequence, but "(" cannot continue it, so only the first byte is
  // escaped.
  EXPECT_EQ(escaped("bad \xC3("), R"("bad \xC3(")");
}

TEST(Text, DiffMarksChangedLinesAndElidesLongEqualRuns) {
  std::string common;
  // Of these ten equal lines the last two stay as context, which leaves 8 to elide.
  for (int i = 0; i < 10; ++i) common += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(textDiff(common + "old\ttail\n", common + "new \nextra"),
            "(- expected, + actual)\n"
            "  ... (8 equal lines)\n"
            "  \"line 8\\n\"\n"
            "  \"line 9\\n\"\n"
            "- \"old\\ttail\\n\"\n"
            "+ \"new \\n\"\n"
            "+ \"extra\"\n");
}

TEST(Text, SameTextFailsWithTheDiff) {
  EXPECT_TRUE(sameText("a\nb\n", "a\nb\n"));
  // The actual text comes first here, while textDiff() takes the expected text first.
  const auto result = sameText("a\nb\n", "a\nb");
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("- \"b\"\n+ \"b\\n\""), std::string::npos)
      << result.message();
  EXPECT_NONFATAL_FAILURE(EXPECT_TEXT("one", "two"), "expected: \"two\"");
}

}  // namespace
}  // namespace hv::test
