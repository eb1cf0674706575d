// The one-pass request of emails edit and of the whitelist changes must be exactly the request that
// reading the records and writing them again gives, and must give up wherever that reading fails.
#include "cmd/streamed_input.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "entity/emails.hpp"
#include "entity/whitelist.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "net/url.hpp"

namespace hv::cmd {
namespace {

using namespace std::string_literals;

struct EditRequest {
  std::string query;
  std::string body;
  bool operator==(const EditRequest&) const = default;
};

void PrintTo(const EditRequest& r, std::ostream* out) {
  *out << "query " << r.query << "\nbody " << r.body;
}

std::optional<EditRequest> readEdit(const std::string& input) {
  entity::EmailInputUpdate update;
  if (!json::readWhole(input, update)) return std::nullopt;
  net::Query query;
  if (update.IDs) {
    for (const std::string& id : *update.IDs) query.add("ids", id);
  }
  query.add("operation", update.Operation);
  return EditRequest{query.encode(), json::compact(update)};
}

std::optional<EditRequest> streamEdit(const std::string& input) {
  const std::string path = "http://localhost/x";
  std::string url = path;
  auto body = streamEmailsEdit(input, url);
  if (!body) {
    EXPECT_EQ(url, path) << "the URL is left as it was";
    return std::nullopt;
  }
  EXPECT_EQ(url.substr(0, path.size() + 1), path + "?");
  return EditRequest{url.substr(path.size() + 1), *body};
}

struct WhitelistRequest {
  std::string body;
  bool hasDomain = false;
  bool operator==(const WhitelistRequest&) const = default;
};

void PrintTo(const WhitelistRequest& r, std::ostream* out) {
  *out << "body " << r.body << (r.hasDomain ? " with a domain" : "");
}

std::optional<WhitelistRequest> readWhitelist(const std::string& input) {
  std::vector<std::optional<entity::WhitelistInput>> entries;
  if (!json::readWhole(input, entries)) return std::nullopt;
  bool hasDomain = false;
  for (const auto& entry : entries) hasDomain = hasDomain || (entry && entry->Type == "domain");
  return WhitelistRequest{json::compact(entries), hasDomain};
}

std::optional<WhitelistRequest> streamWhitelist(const std::string& input) {
  auto streamed = streamWhitelistEntries(input);
  if (!streamed) return std::nullopt;
  return WhitelistRequest{streamed->body, streamed->hasDomain};
}

// Where the reading fails the pass must give up; where the pass gives a request it must be the
// reading's. `taken`: whether the pass is expected to give one at all.
template <class Read, class Stream>
void expectSameAsReading(const std::string& input, bool taken, Read read, Stream stream) {
  SCOPED_TRACE(input);
  const auto expected = read(input);
  const auto streamed = stream(input);
  if (streamed) {
    ASSERT_TRUE(expected) << "the pass took a text that reading refuses";
    EXPECT_EQ(*streamed, *expected);
  }
  EXPECT_EQ(streamed.has_value(), taken);
}

TEST(StreamedInput, EmailsEditGivesTheRequestOfTheRecord) {
  const std::string longId(10000, 'x');
  struct Case {
    std::string input;
    bool taken;
  };
  const std::vector<Case> cases = {
      {R"({"ids": ["e1", "e2"], "operation": "release"})", true},
      {" \n{\"operation\":\"delete\",\"ids\":[\"e1\"]}\t\r\n", true},
      {"{}", true},
      {"null", true},
      {R"({"ids": null, "operation": "release"})", true},
      {R"({"ids": []})", true},
      {R"({"ids": [null, "", "a"]})", true},
      {R"({"IDS": ["a"], "Operation": "Release"})", true},
      {R"({"\u0069ds": ["a"], "opERATion": "x"})", true},
      // A later key replaces an earlier value; a null text keeps it.
      {R"({"ids": ["a", "b"], "ids": ["c"]})", true},
      {R"({"ids": ["a"], "ids": null, "operation": "x", "operation": null})", true},
      {R"({"ids": null, "ids": ["a"]})", true},
      // Values of other keys are passed over whatever they hold.
      {R"({"x": {"ids": [1, {"a": [true, null]}]}, "ids": ["a"], "y": [1.5, "s", {}], "z": 7})",
       true},
      // Escapes and characters that the body or the query writes otherwise.
      {R"({"ids": ["a\"b\\c\n\t/", "<&>", "\u00e9 +=%?#", "\u2028", "\ud83d\ude00"]})", true},
      {"{\"ids\": [\"j\xC3\xB6rg\", \"\xFF\xC3\", \"a\\u0000b\"], \"operation\": \"\xE2\x82\"}",
       true},
      {"{\"ids\": [\"" + longId + "\", \"" + longId + "\\n\"]}", true},
      // Read after all, but not by the pass: a lone half of a surrogate pair.
      {R"({"ids": ["\ud800"]})", false},
      // Refused by the reading.
      {"", false},
      {"[1]", false},
      {R"("ids")", false},
      {"7", false},
      {R"({"ids": "a"})", false},
      {R"({"ids": [1]})", false},
      {R"({"ids": [true]})", false},
      {R"({"ids": [["a"]]})", false},
      {R"({"ids": [{}]})", false},
      {R"({"ids": {}})", false},
      {R"({"operation": {}})", false},
      {R"({"operation": ["a"]})", false},
      {R"({"operation": 1})", false},
      {R"({"ids": ["a"]} {})", false},
      {R"({"ids": ["a"]} x)", false},
      {R"({"ids": ["a")", false},
      {R"({ids: ["a"]})", false},
  };
  for (const Case& c : cases) expectSameAsReading(c.input, c.taken, readEdit, streamEdit);
}

TEST(StreamedInput, WhitelistGivesTheBodyOfTheEntries) {
  struct Case {
    std::string input;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"[]", true},
      {R"( [{"type": "email", "value": "a@b.c"}, {"type": "domain", "value": "b.c"}] )", true},
      {R"([null, {"value": "x"}, {}, null])", true},
      {R"([{"type": "Domain"}, {"type": "domains"}, {"type": " domain"}])", true},
      {R"([{"TYPE": "email", "type": null, "Value": "a", "extra": {"type": "domain"}}])", true},
      {R"([{"type": "email", "type": "domain"}])", true},
      {R"([{"type": "x", "value": [1, {"a": null}]}])", false},
      {"[{\"type\": \"email\", \"value\": \"j\xC3\xB6rg\xFF<&>\\u2028\\\"\"}]", true},
      {R"([{"type": "email", "value": "\udc00"}])", false},
      // Read as an empty list, but only an array passes the commands' first test anyway.
      {"null", false},
      {"", false},
      {"{}", false},
      {R"(["a@b.c"])", false},
      {"[1]", false},
      {"[[]]", false},
      {"[true]", false},
      {R"([{"type": 1}])", false},
      {R"([{"value": {}}])", false},
      {"[] more", false},
      {"[], []", false},
      {R"([{"type": "email"})", false},
  };
  for (const Case& c : cases) expectSameAsReading(c.input, c.taken, readWhitelist, streamWhitelist);
}

// Texts made at random from the pieces of both shapes, many of them broken on purpose: the pass
// may give up on any of them, but never gives anything but the reading's request.
std::string randomText(std::mt19937& random, int depth) {
  static const std::vector<std::string> keys = {"ids",   "IDS", "operation", "type",
                                                "Value", "x",   "\\u0069ds", ""};
  static const std::vector<std::string> strings = {R"("a")",           R"("")",
                                                   R"("\"<&>\u2028")", "\"\xFF\"",
                                                   R"("\ud800")",      R"("\ud83d\ude00")",
                                                   R"("domain")",      R"("a b+c")"};
  static const std::vector<std::string> scalars = {"null", "1", "-2.5e3", "true", "false"};
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const int kind = std::uniform_int_distribution<int>(0, depth > 3 ? 1 : 3)(random);
  if (kind == 0) return pick(strings);
  if (kind == 1) return pick(scalars);
  const int count = std::uniform_int_distribution<int>(0, 4)(random);
  std::string text = kind == 2 ? "{" : "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    if (kind == 2) text += "\"" + pick(keys) + "\": ";
    text += randomText(random, depth + 1);
  }
  return text + (kind == 2 ? "}" : "]");
}

TEST(StreamedInput, RandomTextsGiveTheReadingsRequestOrNone) {
  std::mt19937 random(20261215);
  for (int i = 0; i < 4000; ++i) {
    std::string text = randomText(random, 0);
    // Now and then a text cut short or followed by more.
    switch (std::uniform_int_distribution<int>(0, 9)(random)) {
      case 0:
        text.resize(std::uniform_int_distribution<std::size_t>(0, text.size())(random));
        break;
      case 1:
        text += " 1";
        break;
      default:
        break;
    }
    SCOPED_TRACE(text);
    const auto readEditRequest = readEdit(text);
    const auto streamedEdit = streamEdit(text);
    if (streamedEdit) {
      ASSERT_TRUE(readEditRequest);
      ASSERT_EQ(*streamedEdit, *readEditRequest);
    }
    const auto readBody = readWhitelist(text);
    const auto streamedBody = streamWhitelist(text);
    if (streamedBody) {
      ASSERT_TRUE(readBody);
      ASSERT_EQ(*streamedBody, *readBody);
    }
  }
}

}  // namespace
}  // namespace hv::cmd
