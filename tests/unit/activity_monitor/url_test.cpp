/*
 * Checks how the address of an operation is built from the server URL, the operation path and an
 * encoded query, and how dot segments are removed from a path. The operation path is resolved
 * relative to the server's path even though it starts with "/", so "/rate" against ".../api/v1/"
 * stays below v1 instead of jumping to the root of the host. Removal of dot segments is also
 * tested by itself on plain strings.
 */
#include "activity_monitor/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hv::activity_monitor {
namespace {

struct UrlCase {
  const char* server;
  const char* path;
  const char* query;
  const char* expected;
};

class OperationUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(OperationUrl, ResolvesBelowTheServerPath) {
  const auto& c = GetParam();
  auto url = operationUrl(c.server, c.path, c.query);
  ASSERT_TRUE(url) << url.error().text;
  EXPECT_EQ(*url, c.expected) << "server " << c.server;
}

// A query or fragment on the server URL is dropped: "?x=1" vanishes, and only the query passed in
// is appended. Empty segments survive, so "/so//domain/limit" keeps its double slash.
INSTANTIATE_TEST_SUITE_P(
    Servers, OperationUrl,
    testing::Values(UrlCase{"http://localhost/quarantine/api/v1/", "/so/stats", "",
                            "http://localhost/quarantine/api/v1/so/stats"},
                    // Without the final "/" the last segment of the base is replaced, as RFC 3986
                    // says; the client adds the "/" before it gets here.
                    UrlCase{"http://localhost/quarantine/api/v1", "/so/stats", "",
                            "http://localhost/quarantine/api/so/stats"},
                    UrlCase{"http://localhost/quarantine/api/v1/?x=1#frag", "/rate", "",
                            "http://localhost/quarantine/api/v1/rate"},
                    UrlCase{"http://localhost/quarantine/api/v1/?x=1", "/so/stats", "limit=1",
                            "http://localhost/quarantine/api/v1/so/stats?limit=1"},
                    UrlCase{"http://localhost", "/rate", "", "http://localhost/rate"},
                    UrlCase{"http://user@localhost:8080/a/", "/rate", "",
                            "http://user@localhost:8080/a/rate"},
                    UrlCase{"/", "/so/stats", "", "/so/stats"},
                    UrlCase{"", "/so/stats", "", "so/stats"},
                    UrlCase{"http://localhost/a/../b/./", "/rate", "", "http://localhost/b/rate"},
                    // Escapes are carried as they are: %2F stays inside its segment.
                    UrlCase{"http://localhost/api/", "/so/a%2Fb/account/whitelist", "",
                            "http://localhost/api/so/a%2Fb/account/whitelist"},
                    UrlCase{"http://localhost/api%20x/", "/so//domain/limit", "",
                            "http://localhost/api%20x/so//domain/limit"}));

TEST(OperationUrlErrors, UnparsableServerIsAnError) {
  // The IPv6 bracket is never closed, which makes the host unparsable. Only the start of the
  // message is fixed; the reason after it is left open.
  auto url = operationUrl("http://[::1", "/rate");
  ASSERT_FALSE(url);
  EXPECT_TRUE(url.error().text.starts_with("parse \"http://[::1\": ")) << url.error().text;
}

TEST(RemoveDotSegments, FollowsTheRfcExamples) {
  // The "." is dropped, the first ".." removes c and the second removes b, which leaves /a/g.
  EXPECT_EQ(removeDotSegments("/a/b/c/./../../g"), "/a/g");
  EXPECT_EQ(removeDotSegments("mid/content=5/../6"), "mid/6");
  EXPECT_EQ(removeDotSegments("/a/b/.."), "/a/");
  EXPECT_EQ(removeDotSegments("/a/b/."), "/a/b/");
  // A ".." with nothing left to remove is simply dropped at the root.
  EXPECT_EQ(removeDotSegments("/../x"), "/x");
  // Only whole segments count: ".b" and "..c" merely begin with dots and are kept.
  EXPECT_EQ(removeDotSegments("./a/.b/..c/"), "a/.b/..c/");
  EXPECT_EQ(removeDotSegments("/a//b/"), "/a//b/");
  // Escaped dots are not decoded first, so they stay an ordinary segment.
  EXPECT_EQ(removeDotSegments("/a/%2E%2E/b"), "/a/%2E%2E/b");
}

}  // namespace
}  // namespace hv::activity_monitor
