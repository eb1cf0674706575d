/*
 * Fixes the exact text of request URLs, from the encoding of one path segment or query value up to
 * a whole URL joined from fixed text, segments and an optional query. The two encoding tables
 * share a case type but not their rules: a space becomes %20 in a path and + in a query, and
 * characters such as $ and : stay plain only in a path. Dot segments are refused, and buildUrl
 * passes that error on.
 */
#include "net/url.hpp"

#include <gtest/gtest.h>

namespace hv::net {
namespace {

struct EncodingCase {
  std::string_view input;
  std::string_view expected;
};

class PathSegmentEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(PathSegmentEncoding, EncodesOneSegment) {
  auto encoded = encodePathSegment(GetParam().input);
  ASSERT_TRUE(encoded) << encoded.error().text;
  EXPECT_EQ(*encoded, GetParam().expected);
}

// Input is not taken as already encoded: the % in "..%2F" is itself escaped to %25, which gives
// "..%252F". Dots are refused only as a whole segment of one or two, so "..." and "a.." pass.
INSTANTIATE_TEST_SUITE_P(
    Table, PathSegmentEncoding,
    testing::Values(EncodingCase{"bob", "bob"}, EncodingCase{"", ""},
                    EncodingCase{"AZaz09-._~$&+,:;=@", "AZaz09-._~$&+,:;=@"},
                    EncodingCase{"a/b", "a%2Fb"}, EncodingCase{"a?b#c", "a%3Fb%23c"},
                    EncodingCase{"50% off", "50%25%20off"},
                    EncodingCase{"\"<>\\^`{|}!*'()[]",
                                 "%22%3C%3E%5C%5E%60%7B%7C%7D%21%2A%27%28%29%5B%5D"},
                    EncodingCase{"caf\xc3\xa9", "caf%C3%A9"}, EncodingCase{"\x01\x7f", "%01%7F"},
                    EncodingCase{"...", "..."}, EncodingCase{".a", ".a"},
                    EncodingCase{"a..", "a.."}, EncodingCase{"..%2F", "..%252F"}));

// URL normalisation removes "." and ".." segments, so a request built with one could address a
// different resource.
TEST(PathSegmentEncoding, RefusesDotSegments) {
  for (std::string_view value : {".", ".."}) {
    auto encoded = encodePathSegment(value);
    ASSERT_FALSE(encoded) << value;
    EXPECT_EQ(encoded.error().text, "invalid path segment \"" + std::string(value) +
                                        "\": refusing to send a request for it");
  }
}

class QueryValueEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(QueryValueEncoding, FormEncodes) {
  EXPECT_EQ(encodeQueryValue(GetParam().input), GetParam().expected);
}

// A literal + has to become %2B, since a plain one is read back as a space.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryValueEncoding,
    testing::Values(EncodingCase{"john doe", "john+doe"}, EncodingCase{"AZaz09-._~", "AZaz09-._~"},
                    EncodingCase{"a&b=c", "a%26b%3Dc"}, EncodingCase{"+/?#%", "%2B%2F%3F%23%25"},
                    EncodingCase{"$,:;@*", "%24%2C%3A%3B%40%2A"},
                    EncodingCase{"caf\xc3\xa9", "caf%C3%A9"}, EncodingCase{"", ""}));

TEST(Query, SortsKeysAndKeepsTheOrderOfRepeatedOnes) {
  Query query;
  // Only keys are compared, so "b 2" stays ahead of "a" as it was added.
  query.add("operation", "release").add("ids", "b 2").add("account_name", "x").add("ids", "a");
  EXPECT_EQ(query.encode(), "account_name=x&ids=b+2&ids=a&operation=release");
}

TEST(Query, SortsByBytes) {
  Query query;
  // B is 0x42 and b is 0x62, so the capital leads; a comes before a_b as its prefix, and the empty
  // value keeps its "=".
  query.add("b", "1").add("B", "2").add("a_b", "3").add("a", "");
  EXPECT_EQ(query.encode(), "B=2&a=&a_b=3&b=1");
}

TEST(BuildUrl, JoinsBaseFixedTextSegmentsAndQuery) {
  EXPECT_EQ(baseUrl(), "http://localhost/quarantine/api/v1");
  EXPECT_EQ(buildUrl({"/accounts"}).value(), "http://localhost/quarantine/api/v1/accounts");
  EXPECT_EQ(buildUrl({"/accounts/", Segment{"a b/c"}, "/emails/", Segment{"42?"}}).value(),
            "http://localhost/quarantine/api/v1/accounts/a%20b%2Fc/emails/42%3F");
  // An empty segment is kept, which leaves two slashes in a row.
  EXPECT_EQ(buildUrl({"/accounts/", Segment{""}, "/settings"}).value(),
            "http://localhost/quarantine/api/v1/accounts//settings");

  Query query;
  query.add("operation", "delete").add("ids", "1");
  EXPECT_EQ(buildUrl({"/accounts/", Segment{"root"}, "/emails"}, query).value(),
            "http://localhost/quarantine/api/v1/accounts/root/emails?ids=1&operation=delete");
  EXPECT_EQ(buildUrl({"/accounts"}, Query{}).value(),
            "http://localhost/quarantine/api/v1/accounts");
}

TEST(BuildUrl, FailsOnARefusedSegment) {
  auto url = buildUrl({"/accounts/", Segment{".."}, "/settings"});
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().text, "invalid path segment \"..\": refusing to send a request for it");
}

}  // namespace
}  // namespace hv::net
