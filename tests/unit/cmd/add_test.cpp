// The array test that add and delete apply to their input before reading it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/whitelist.hpp"

namespace hv::cmd {
namespace {

// Leading white space is skipped and reading stops at the bracket, so "[nope" passes here; errors
// further in are left to whoever reads the whole text.
TEST(JsonType, OnlyTheFirstTokenDecides) {
  for (const char* input : {"[", "[]", " \n\t[1, 2]", "[{\"type\":\"email\"}] trailing", "[nope"}) {
    EXPECT_TRUE(jsonType(input)) << input;
  }
}

// These all start a valid JSON value. "[]" in quotes is a text, and an array inside an object does
// not count.
TEST(JsonType, AnyOtherValueIsNotAnArray) {
  for (const char* input : {"{}", "\"[]\"", "12", "-1", "true", "false", "null", " {\"a\":[]}"}) {
    auto result = jsonType(input);
    ASSERT_FALSE(result) << input;
    EXPECT_EQ(result.error().text, "input does not represent a JSON array") << input;
  }
}

TEST(JsonType, NoTokenAtAllIsEof) {
  for (const char* input : {"", " ", "\n\t\r "}) {
    auto result = jsonType(input);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "EOF");
  }
}

// A closing bracket or a single quote cannot start a JSON value, so the error must differ from
// both fixed texts above.
TEST(JsonType, AMalformedFirstTokenIsTheReadersError) {
  for (const char* input : {"nope", "]", "'[]'"}) {
    auto result = jsonType(input);
    ASSERT_FALSE(result) << input;
    EXPECT_NE(result.error().text, "EOF") << input;
    EXPECT_NE(result.error().text, "input does not represent a JSON array") << input;
  }
}

// Groups that are not whitelists give an empty text, not an error, so a caller can test for it.
TEST(WhitelistKind, NamesTheListOfEachWhitelistGroup) {
  EXPECT_EQ(whitelistKind(Group::kWlSenders), "sender");
  EXPECT_EQ(whitelistKind(Group::kWlRecipients), "recipient");
  EXPECT_EQ(whitelistKind(Group::kWlAuthusers), "authuser");
  for (Group other : {Group::kAccounts, Group::kSettings, Group::kEmails, Group::kOther}) {
    EXPECT_EQ(whitelistKind(other), "");
  }
}

}  // namespace
}  // namespace hv::cmd
