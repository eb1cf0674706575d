// Showing texts in test failures so that every byte is visible: C-style quoting, and a line diff
// of an expected and an actual multi-line text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace hv::test {

// "a\tb \n": double quotes around, backslash escapes for quotes, backslashes, control characters
// and bytes that are not valid UTF-8 (\xNN). Valid UTF-8 stays readable.
std::string escaped(std::string_view text);

// Line by line ("  " same, "- " only expected, "+ " only actual), each line quoted with its line
// end, long runs of equal lines elided.
std::string textDiff(std::string_view expected, std::string_view actual);

// Exact comparison; the failure message is the diff.
::testing::AssertionResult sameText(std::string_view actual, std::string_view expected);

}  // namespace hv::test

// EXPECT_TEXT(actual, expected): byte-exact, with a readable diff when it fails.
#define EXPECT_TEXT(actual, expected) EXPECT_TRUE(::hv::test::sameText((actual), (expected)))
#define ASSERT_TEXT(actual, expected) ASSERT_TRUE(::hv::test::sameText((actual), (expected)))
