// The requests that emails edit, and whitelist add and delete, make from their input: the reader's
// rules (keys ignoring case, the later key wins, null keeps a text, invalid text cleaned) must come
// out in the query and the body, and the input must be given up once read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/edit.hpp"
#include "cmd/whitelist.hpp"

namespace hv::cmd {
namespace {

// An empty `body` marks a case that must fail, and `query` then holds the expected error text.
struct EditCase {
  const char* name;
  std::string input;
  std::string query;  // or the error text
  std::string body;   // empty for an error
};

TEST(EmailsEditRequest, QueryAndBodyFollowTheRecordRead) {
  // Long enough to show that neither the query nor the body cuts an identifier short.
  const std::string longId(70000, 'x');
  const std::vector<EditCase> cases = {
      {"usual", R"({"ids": ["e1", "e2"], "operation": "release"})",
       "?ids=e1&ids=e2&operation=release", R"({"ids":["e1","e2"],"operation":"release"})"},
      {"null", "null", "?operation=", R"({"ids":null,"operation":""})"},
      {"keys ignoring case", R"({"IDS": ["a"], "Operation": "Release"})",
       "?ids=a&operation=Release", R"({"ids":["a"],"operation":"Release"})"},
      {"the later list wins", R"({"ids": ["a", "b"], "ids": ["c"]})",
       "?ids=c&operation=", R"({"ids":["c"],"operation":""})"},
      {"null drops the list, keeps the text",
       R"({"ids": ["a"], "ids": null, "operation": "x", "operation": null})", "?operation=x",
       R"({"ids":null,"operation":"x"})"},
      {"null and empty identifiers", R"({"ids": [null, "", "a"], "more": [1, {"ids": 2}]})",
       "?ids=&ids=&ids=a&operation=", R"({"ids":["","","a"],"operation":""})"},
      {"escaped in each its own way", R"({"ids": ["a b+&\u00e9", "<\u2028>"], "operation": "/"})",
       "?ids=a+b%2B%26%C3%A9&ids=%3C%E2%80%A8%3E&operation=%2F",
       "{\"ids\":[\"a b+\\u0026\xC3\xA9\",\"\\u003c\\u2028\\u003e\"],\"operation\":\"/\"}"},
      {"invalid text as U+FFFD", "{\"ids\": [\"\xFF\"], \"operation\": \"\\ud800\"}",
       "?ids=%EF%BF%BD&operation=%EF%BF%BD",
       "{\"ids\":[\"\xEF\xBF\xBD\"],\"operation\":\"\xEF\xBF\xBD\"}"},
      {"a long identifier", R"({"ids": [")" + longId + R"("]})",
       "?ids=" + longId + "&operation=", R"({"ids":[")" + longId + R"("],"operation":""})"},
      {"a number among the identifiers", R"({"ids": ["a", 1]})",
       R"(cannot read "ids[1]": expected a string, found 1)", ""},
      {"a text for the list", R"({"ids": "a"})",
       R"(cannot read "ids": expected an array of strings, found a string)", ""},
      {"a list for the operation", R"({"operation": []})",
       R"(cannot read "operation": expected a string, found an array)", ""},
      {"something after the value", R"({"ids": []} x)",
       "syntax error at offset 12: unexpected data after the JSON value", ""},
      {"cut short", R"({"ids": ["a")", "unexpected end of JSON input", ""},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the call empties the text it is given.
    std::string input = c.input;
    std::string url = "/accounts/root/emails";
    auto body = emailsEditRequest(input, &url);
    if (c.body.empty()) {
      ASSERT_FALSE(body);
      EXPECT_EQ(body.error().text, c.query);
      continue;
    }
    ASSERT_TRUE(body) << body.error().text;
    EXPECT_EQ(*body, c.body);
    // The query is added to the end of the URL passed in; the path before it stays as it was.
    EXPECT_EQ(url, "/accounts/root/emails" + c.query);
    EXPECT_TRUE(input.empty()) << "the input is given up once read";
  }
}

// A null URL pointer is allowed and just leaves out the query.
TEST(EmailsEditRequest, WithoutAUrlOnlyTheBody) {
  std::string input = R"({"ids": ["a"]})";
  auto body = emailsEditRequest(input, nullptr);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, R"({"ids":["a"],"operation":""})");
}

// A null entry stays null, keys come out in lower case and unknown ones such as "x" are dropped.
// In the last entry the null leaves the earlier "email" in place, and the missing value is written
// as an empty text.
TEST(WhitelistEntriesBody, EntriesAreWrittenAsRead) {
  const std::string input =
      R"([{"type": "email", "value": "a@b.c"}, null,
          {"TYPE": "domain", "Value": "<d.e>", "x": [1]}, {"type": "email", "type": null}])";
  std::string text = input;
  auto body = whitelistEntriesBody(text, false);
  ASSERT_TRUE(body) << body.error().text;
  EXPECT_EQ(*body, R"([{"type":"email","value":"a@b.c"},null,)"
                   R"({"type":"domain","value":"\u003cd.e\u003e"},{"type":"email","value":""}])");
  EXPECT_TRUE(text.empty()) << "the input is given up once read";

  // The first call emptied the text, so it is filled again. One "domain" entry is enough to refuse
  // the whole list when only emails are allowed.
  text = input;
  body = whitelistEntriesBody(text, true);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().text, "only the 'email' type allowed in the request");
}

// The flag picks the words in front, while the rest is the reader's own message, with the place
// given as entry index, from 0, and key.
TEST(WhitelistEntriesBody, AReadingErrorSaysWhichListRefusedIt) {
  for (const bool emailsOnly : {false, true}) {
    std::string input = R"([{"type": "email", "value": 7}])";
    auto body = whitelistEntriesBody(input, emailsOnly);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().text,
              std::string(emailsOnly ? "whitelist senders add unmarshal input: "
                                     : "whitelist senders senders or recipients add unmarshal "
                                       "input: ") +
                  R"(cannot read "[0].value": expected a string, found 7)");
  }
}

}  // namespace
}  // namespace hv::cmd
