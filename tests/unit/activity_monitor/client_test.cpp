/*
 * Checks the Activity Monitor client without a network: a fake doer takes the place of the HTTP
 * layer and keeps each request it is handed. The parameterised suite compares the method, URL,
 * body, headers and context of one call per case. The other tests cover how NewClient treats the
 * server and its options, the order of request editors, and which errors stop a request before it
 * reaches the doer. Most read the recorded requests through Fixture, whose doer is shared with the
 * clients it makes.
 */
#include "activity_monitor/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes.hpp"

namespace hv::activity_monitor {
namespace {

using test::fakeContext;
using test::RecordingDoer;
using testing::ElementsAre;

// Given without the final slash that kBase has, so each expected URL built on kBase also checks
// that the client adds it.
constexpr const char* kServer = "http://localhost/quarantine/api/v1";
constexpr const char* kBase = "http://localhost/quarantine/api/v1/";

// Gives the first header with exactly this spelling, so a name in another case counts as missing.
std::optional<std::string> headerOf(const net::Request& request, std::string_view name) {
  for (const auto& h : request.headers) {
    if (h.name == name) return h.value;
  }
  return std::nullopt;
}

// A client over a recording doer, as the commands make it.
struct Fixture {
  // Shared with the client, so the requests can still be read after a temporary client is gone.
  std::shared_ptr<RecordingDoer> doer = std::make_shared<RecordingDoer>();
  ContextPtr ctx = fakeContext();

  Client client(std::string server = kServer, std::vector<ClientOptionFn> more = {}) {
    std::vector<ClientOptionFn> options{WithHTTPClient(doer)};
    // Extra options come after the doer, so they run later and can replace it.
    options.insert(options.end(), more.begin(), more.end());
    auto made = NewClient(std::move(server), options);
    EXPECT_TRUE(made) << made.error().text;
    return std::move(*made);
  }
};

struct SentCase {
  const char* label;
  std::function<Result<ResponsePtr>(const Client&, const ContextPtr&)> call;
  const char* method;
  std::string url;
  std::optional<std::string> body;         // absent: the request has none
  std::optional<std::string> contentType;  // absent: no Content-Type header
};

// The label of a case becomes part of its test name, so labels must be unique and hold only
// characters GoogleTest accepts there.
class SentRequest : public testing::TestWithParam<SentCase> {};

TEST_P(SentRequest, HasTheMethodUrlBodyAndContentType) {
  const auto& c = GetParam();
  Fixture f;
  auto answer = c.call(f.client(), f.ctx);
  ASSERT_TRUE(answer) << answer.error().text;
  ASSERT_EQ(f.doer->requests.size(), 1u);
  const auto& sent = f.doer->requests.front();
  EXPECT_EQ(sent.method, c.method);
  EXPECT_EQ(sent.url, c.url);
  // Comparing optionals keeps an absent body apart from an empty one: the GET cases expect none,
  // PostRateWithBody expects "".
  EXPECT_EQ(sent.body, c.body);
  EXPECT_EQ(headerOf(sent, "Content-Type"), c.contentType);
  // Counting the headers proves that the client adds none besides Content-Type.
  EXPECT_EQ(sent.headers.size(), c.contentType ? 1u : 0u);
  // Compares pointers: the request must carry the very context the caller passed.
  EXPECT_EQ(sent.context, f.ctx);
}

// Sets only the paging fields and the start; a case that needs another filter adds it to the
// result.
GetSoStatsParams stats(std::optional<std::string> since, std::optional<std::int64_t> limit,
                       std::optional<std::int64_t> offset) {
  GetSoStatsParams p;
  p.Since = std::move(since);
  p.Limit = limit;
  p.Offset = offset;
  return p;
}

const std::string kJson = "application/json";
const std::string kStats = std::string(kBase) + "so/stats";

INSTANTIATE_TEST_SUITE_P(
    Operations, SentRequest,
    testing::Values(
        SentCase{"GetSoLimitsDefaults",
                 [](const Client& c, const ContextPtr& ctx) { return c.GetSoLimitsDefaults(ctx); },
                 "GET", std::string(kBase) + "so/limits/defaults", std::nullopt, std::nullopt},
        SentCase{"GetSoStatsPaged",
                 [](const Client& c, const ContextPtr& ctx) {
                   // An offset of 0 is still sent because it is set; only an absent optional
                   // leaves its parameter out.
                   return c.GetSoStats(ctx, stats("100", 25, 0));
                 },
                 "GET", kStats + "?limit=25&offset=0&since=100", std::nullopt, std::nullopt},
        SentCase{"GetSoStatsAccountWithBlank",
                 [](const Client& c, const ContextPtr& ctx) {
                   auto p = stats("100", 25, 0);
                   // In a query the blank becomes "+", while in a path it becomes "%20", as
                   // PutLimitIdWithBlank shows.
                   p.AccountName = "john doe";
                   return c.GetSoStats(ctx, p);
                 },
                 "GET", kStats + "?account_name=john+doe&limit=25&offset=0&since=100", std::nullopt,
                 std::nullopt},
        SentCase{"GetSoStatsNoParameter",
                 [](const Client& c, const ContextPtr& ctx) { return c.GetSoStats(ctx, {}); },
                 "GET", kStats, std::nullopt, std::nullopt},
        SentCase{"GetSoStatsEveryParameterSorted",
                 [](const Client& c, const ContextPtr& ctx) {
                   // The fields are assigned out of order on purpose: the query must come out
                   // sorted by parameter name, whatever the order here.
                   GetSoStatsParams p;
                   p.Offset = -3;
                   p.OrderBy = "messages desc";
                   p.ScriptName = "s.php";
                   // Set but empty, so it appears as "domain=" and is not dropped.
                   p.Domain = "";
                   p.SenderEmail = "a@b.c";
                   // Unescaped, these characters would split the value into two parameters; they
                   // must arrive as %26 and %3D.
                   p.AccountName = "a&b=c";
                   p.Since = "-5";
                   p.Limit = 0;
                   return c.GetSoStats(ctx, p);
                 },
                 "GET",
                 kStats + "?account_name=a%26b%3Dc&domain=&limit=0&offset=-3&order_by=messages+desc"
                          "&script_name=s.php&sender_email=a%40b.c&since=-5",
                 std::nullopt, std::nullopt},
        SentCase{"PutLimit",
                 [](const Client& c, const ContextPtr& ctx) {
                   // The typed call turns the struct into JSON and sets the JSON content type
                   // itself.
                   return c.PutSoIdSenderObjectTypeLimit(ctx, "42", "domain", SOLimit{100});
                 },
                 "PUT", std::string(kBase) + "so/42/domain/limit", "{\"limit\":100}", kJson},
        SentCase{"PutLimitWithBody",
                 [](const Client& c, const ContextPtr& ctx) {
                   // The WithBody form sends the caller's bytes and content type as they are, so a
                   // limit of -1 passes through.
                   return c.PutSoIdSenderObjectTypeLimitWithBody(ctx, "42", "sender_email", kJson,
                                                                 "{\"limit\":-1}");
                 },
                 "PUT", std::string(kBase) + "so/42/sender_email/limit", "{\"limit\":-1}", kJson},
        SentCase{"PutLimitEmptyId",
                 [](const Client& c, const ContextPtr& ctx) {
                   // An empty id is no error: its segment stays empty and the path gets two
                   // slashes in a row.
                   return c.PutSoIdSenderObjectTypeLimit(ctx, "", "domain", SOLimit{0});
                 },
                 "PUT", std::string(kBase) + "so//domain/limit", "{\"limit\":0}", kJson},
        SentCase{"PutLimitIdWithBlank",
                 [](const Client& c, const ContextPtr& ctx) {
                   return c.PutSoIdSenderObjectTypeLimit(ctx, "my id", "account", SOLimit{1});
                 },
                 "PUT", std::string(kBase) + "so/my%20id/account/limit", "{\"limit\":1}", kJson},
        SentCase{"PutWhitelistIdWithSlash",
                 [](const Client& c, const ContextPtr& ctx) {
                   // The slash must become %2F, or the id would turn into two path segments.
                   return c.PutSoIdSenderObjectTypeWhitelist(ctx, "a/b", "account",
                                                             SOWhitelisted{"a", false});
                 },
                 "PUT", std::string(kBase) + "so/a%2Fb/account/whitelist",
                 "{\"name\":\"a\",\"whitelisted\":false}", kJson},
        SentCase{"PutWhitelistWithBody",
                 [](const Client& c, const ContextPtr& ctx) {
                   // Only the exact segments "." and ".." are refused, as the Send tests show, so
                   // "..a" passes. The object type may also be a number, here written as 7.
                   return c.PutSoIdSenderObjectTypeWhitelistWithBody(ctx, "..a", 7, "text/plain",
                                                                     "raw");
                 },
                 "PUT", std::string(kBase) + "so/..a/7/whitelist", "raw", "text/plain"},
        SentCase{"PostRate",
                 [](const Client& c, const ContextPtr& ctx) {
                   RateSOReq body;
                   body.AccountName = "bob";
                   body.RcptCount = 3;
                   return c.PostRate(ctx, body);
                 },
                 "POST", std::string(kBase) + "rate", "{\"account_name\":\"bob\",\"rcpt_count\":3}",
                 kJson},
        SentCase{"PostRateWithBody",
                 [](const Client& c, const ContextPtr& ctx) {
                   // An empty string is still a body, so the Content-Type goes out with it.
                   return c.PostRateWithBody(ctx, "application/x-www-form-urlencoded", "");
                 },
                 "POST", std::string(kBase) + "rate", "", "application/x-www-form-urlencoded"},
        SentCase{"PostSoLimitsDefaults",
                 [](const Client& c, const ContextPtr& ctx) {
                   // The values map in order to account, domain, limit_mode, script and
                   // sender_email; the final 0 is written out, not omitted.
                   return c.PostSoLimitsDefaults(
                       ctx, LimitsDefault{10, 20, LimitsDefaultLimitMode{1}, 5, 0});
                 },
                 "POST", std::string(kBase) + "so/limits/defaults",
                 "{\"account\":10,\"domain\":20,\"limit_mode\":1,\"script\":5,\"sender_email\":0}",
                 kJson},
        SentCase{"PostSoLimitsDefaultsWithBody",
                 [](const Client& c, const ContextPtr& ctx) {
                   // The empty object goes out unchanged, with no fields filled in.
                   return c.PostSoLimitsDefaultsWithBody(ctx, kJson, "{}");
                 },
                 "POST", std::string(kBase) + "so/limits/defaults", "{}", kJson}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(NewClient, EndsTheServerWithOneSlash) {
  // Three cases: a missing slash is added, an existing one is not doubled, and an empty server
  // becomes just "/".
  for (auto [given, expected] : {std::pair{"http://localhost/quarantine/api/v1", kBase},
                                 std::pair{kBase, kBase}, std::pair{"", "/"}}) {
    auto client = NewClient(given);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->Server, expected);
  }
}

TEST(NewClient, ServerQueryAndFragmentReachNoRequest) {
  Fixture f;
  // One call has a query of its own and one has none, so the server's "debug=1" may neither be
  // merged into the first nor left on the second.
  auto client = f.client("http://localhost/quarantine/api/v1/?debug=1#top");
  ASSERT_TRUE(client.GetSoStats(f.ctx, stats(std::nullopt, 5, std::nullopt)));
  ASSERT_TRUE(client.GetSoLimitsDefaults(f.ctx));
  ASSERT_EQ(f.doer->requests.size(), 2u);
  EXPECT_EQ(f.doer->requests[0].url, kStats + "?limit=5");
  EXPECT_EQ(f.doer->requests[1].url, std::string(kBase) + "so/limits/defaults");
}

TEST(NewClient, EmptyServerGivesPathOnlyUrls) {
  Fixture f;
  // The empty server has become "/", and neither construction nor sending insists on a host.
  ASSERT_TRUE(f.client("").PostRateWithBody(f.ctx, kJson, "{}"));
  EXPECT_EQ(f.doer->requests.at(0).url, "/rate");
}

TEST(NewClient, OptionsRunInOrderAndTheFirstErrorStopsConstruction) {
  std::vector<std::string> ran;
  auto note = [&](std::string name, bool ok) -> ClientOptionFn {
    // The name and the flag are copied because the option runs after note has returned; ran is
    // shared so that all options write to one list.
    return [&ran, name, ok](Client&) -> Result<> {
      ran.push_back(name);
      if (!ok) return fail("option " + name + " failed");
      return {};
    };
  };
  auto client = NewClient(kServer, {note("a", true), note("b", false), note("c", true)});
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().text, "option b failed");
  // "b" is listed because it ran and then failed; "c" is missing because construction stopped
  // there.
  EXPECT_THAT(ran, ElementsAre("a", "b"));
}

// Follows from options running in order: the second replaces the first, which must then see no
// request.
TEST(NewClient, LastDoerGivenWins) {
  auto first = std::make_shared<RecordingDoer>();
  auto second = std::make_shared<RecordingDoer>();
  auto client = NewClient(kServer, {WithHTTPClient(first), WithHTTPClient(second)});
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->GetSoLimitsDefaults(fakeContext()));
  EXPECT_TRUE(first->requests.empty());
  EXPECT_EQ(second->requests.size(), 1u);
}

TEST(NewClient, WithoutDoerEveryCallFails) {
  // Covers both ways to have no doer: no option at all, and an option holding a null pointer.
  // Construction succeeds either way, and the error appears only on a call.
  for (auto client : {NewClient(kServer),
                      NewClient(kServer, {WithHTTPClient(std::shared_ptr<HttpRequestDoer>())})}) {
    ASSERT_TRUE(client);
    auto answer = client->GetSoLimitsDefaults(fakeContext());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, "no HTTP client configured for the Activity Monitor client");
  }
}

// Each editor appends its name to one header, so the header shows the order they ran in.
RequestEditorFn tagging(std::string name, const ContextPtr& expectedCtx) {
  return [name, expectedCtx](const ContextPtr& ctx, net::Request& request) -> Result<> {
    EXPECT_EQ(ctx, expectedCtx);
    // The request must already be bound to the context when the editors run.
    EXPECT_EQ(request.context, expectedCtx);
    // Only the first editor adds the header; later ones find it last in the list and extend it, so
    // "a", "b", "c" and "d" give "abcd".
    if (request.headers.empty() || request.headers.back().name != "X-Order") {
      request.headers.push_back({"X-Order", ""});
    }
    request.headers.back().value += name;
    return {};
  };
}

TEST(Editors, ClientWideRunBeforePerCallInTheirOrder) {
  Fixture f;
  auto client = f.client();
  client.RequestEditors = {tagging("a", f.ctx), tagging("b", f.ctx)};
  ASSERT_TRUE(client.PutSoIdSenderObjectTypeLimit(f.ctx, "1", "script", SOLimit{5},
                                                  {tagging("c", f.ctx), tagging("d", f.ctx)}));
  ASSERT_EQ(f.doer->requests.size(), 1u);
  EXPECT_EQ(headerOf(f.doer->requests[0], "X-Order"), "abcd");
  // The editors' header must come in addition to the client's own, not replace it.
  EXPECT_EQ(headerOf(f.doer->requests[0], "Content-Type"), kJson);
}

TEST(Editors, AnErrorSendsNothingAndStopsTheRest) {
  Fixture f;
  auto client = f.client();
  bool laterRan = false;
  // This editor succeeds first, so the refusal below comes from a per-call editor in the middle of
  // the chain.
  client.RequestEditors = {tagging("a", f.ctx)};
  auto answer = client.GetSoStats(
      f.ctx, {},
      {[](const ContextPtr&, net::Request&) -> Result<> { return fail("editor refused"); },
       [&](const ContextPtr&, net::Request&) -> Result<> {
         laterRan = true;
         return {};
       }});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "editor refused");
  EXPECT_FALSE(laterRan);
  // Editors run before the doer is called, so a refusal means that nothing was sent.
  EXPECT_TRUE(f.doer->requests.empty());
}

TEST(Send, BuildErrorsComeBackUnchangedAndSendNothing) {
  Fixture f;
  auto client = f.client();
  struct Case {
    Result<ResponsePtr> answer;
    std::string error;
  };
  std::vector<Case> cases;
  // A dot segment would change the path once the URL is resolved, so it is refused, both as the id
  // and as the object type.
  cases.push_back({client.PutSoIdSenderObjectTypeLimit(f.ctx, "..", "domain", SOLimit{1}),
                   "invalid path parameter \"..\": refusing to send a request for it"});
  cases.push_back({client.PutSoIdSenderObjectTypeWhitelist(f.ctx, "1", ".", SOWhitelisted{}),
                   "invalid path parameter \".\": refusing to send a request for it"});
  cases.push_back(
      {client.PutSoIdSenderObjectTypeLimitWithBody(f.ctx, "1", AnyValue::Ref{}, kJson, "{}"),
       "value is a nil pointer"});
  for (auto& c : cases) {
    ASSERT_FALSE(c.answer);
    EXPECT_EQ(c.answer.error().text, c.error);
  }
  // The unclosed bracket passes construction, and only building a request parses the URL. The
  // message quotes the server with its added slash; just the start is compared, leaving the
  // parser's reason open.
  auto broken = f.client("http://[::1/api");
  auto answer = broken.GetSoLimitsDefaults(f.ctx);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().text.starts_with("parse \"http://[::1/api/\": "))
      << answer.error().text;
  // Both clients share this doer, so one check covers all four calls.
  EXPECT_TRUE(f.doer->requests.empty());
}

TEST(Send, DoerErrorComesBackUnchanged) {
  Fixture f;
  // The doer still records the request before failing; the client must hand on the text without a
  // prefix of its own.
  f.doer->failure = "dial unix /run/q.sock: connect: connection refused";
  auto answer = f.client().GetSoLimitsDefaults(f.ctx);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "dial unix /run/q.sock: connect: connection refused");
}

TEST(Send, ErrorStatusIsAnAnswer) {
  auto doer = std::make_shared<test::ScriptedDoer>();
  doer->answers.push_back(test::jsonAnswer(500, "500 Internal Server Error", "{}"));
  auto client = NewClient(kServer, {WithHTTPClient(doer)});
  ASSERT_TRUE(client);
  auto answer = client->PostSoLimitsDefaults(fakeContext(), LimitsDefault{});
  // A 500 is a successful result holding a response; judging the status is left to the caller.
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)->statusCode(), 500);
}

TEST(Builders, AreBoundToNoContext) {
  // The free builder is called without a client, so it gets the base with its slash already in
  // place.
  auto request = NewGetSoStatsRequest(kBase, stats("1", std::nullopt, std::nullopt));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->url, kStats + "?since=1");
  // The context is attached later by the client's call, which is why the editors above already see
  // it.
  EXPECT_EQ(request->context, nullptr);
}

}  // namespace
}  // namespace hv::activity_monitor
