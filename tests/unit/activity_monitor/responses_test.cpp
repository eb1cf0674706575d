/*
 * Covers the step from a raw HTTP answer to a typed one, first on the parse functions alone and
 * then through a client built on a scripted transport. A parse function takes ownership of the
 * response, reads the body, closes it, and decodes JSON only when status and content type ask for
 * it. The raw body and status stay available on the typed answer even when nothing was decoded. In
 * the client tests, answers are queued on the doer before the call, and the requests it recorded
 * are inspected afterwards.
 */
#include "activity_monitor/responses.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes.hpp"

namespace hv::activity_monitor {
namespace {

using test::fakeContext;
using test::FakeResponse;
using test::ResponseLog;
using test::ScriptedDoer;

// Decoded means that JSON200 is filled, Undecoded that the parse succeeds but leaves JSON200
// empty, and DecodeError that the parse function itself returns an error.
struct OutcomeCase {
  const char* label;
  int code;
  std::vector<const char*> contentTypes;
  std::string body;
  enum { Decoded, Undecoded, DecodeError } outcome;
  std::size_t accounts = 0;  // when decoded
};

class StatsOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(StatsOutcome, FollowsStatusContentTypeAndBody) {
  const auto& c = GetParam();
  std::vector<net::Header> headers;
  for (const char* type : c.contentTypes) headers.push_back({"Content-Type", type});
  // The log is shared because the response is moved into the parser; the counts can still be read
  // once the test no longer owns it.
  auto log = std::make_shared<ResponseLog>();
  auto typed = ParseGetSoStatsResponse(std::make_unique<FakeResponse>(
      c.code, std::to_string(c.code) + " Whatever", headers, c.body, log));
  // These checks stand before the branch on the outcome because the body must be read once and
  // closed once even when decoding fails.
  EXPECT_EQ(log->reads, 1);
  EXPECT_EQ(log->closes, 1);
  if (c.outcome == OutcomeCase::DecodeError) {
    EXPECT_FALSE(typed);
    return;
  }
  ASSERT_TRUE(typed) << typed.error().text;
  EXPECT_EQ(typed->Body, c.body);
  EXPECT_EQ(typed->StatusCode(), c.code);
  EXPECT_EQ(typed->Status(), std::to_string(c.code) + " Whatever");
  if (c.outcome == OutcomeCase::Undecoded) {
    EXPECT_FALSE(typed->JSON200);
  } else {
    ASSERT_TRUE(typed->JSON200);
    EXPECT_EQ(typed->JSON200->size(), c.accounts);
  }
}

constexpr const char* kJson = "application/json";

// Decoding needs status 200 exactly, so 201 stays undecoded, and a first Content-Type header that
// contains "json" in lower case: "application/problem+json" qualifies, "APPLICATION/JSON" does
// not. Once both hold, the body has to be one complete JSON value, and an empty body is an error.
// When they don't hold, the body is never judged, which is why "<html>" with status 500 still
// gives a successful parse.
INSTANTIATE_TEST_SUITE_P(
    Answers, StatsOutcome,
    testing::Values(
        OutcomeCase{"EmptyList", 200, {kJson}, "[]", OutcomeCase::Decoded, 0},
        OutcomeCase{"Null", 200, {kJson}, "null", OutcomeCase::Decoded, 0},
        OutcomeCase{
            "TwoAccounts", 200, {kJson}, R"([{"id":"1"},{"id":"2"}])", OutcomeCase::Decoded, 2},
        OutcomeCase{
            "Charset", 200, {"application/json; charset=utf-8"}, "[{}]\n", OutcomeCase::Decoded, 1},
        OutcomeCase{
            "OtherJsonType", 200, {"application/problem+json"}, "[]", OutcomeCase::Decoded, 0},
        OutcomeCase{"EmptyBody", 200, {kJson}, "", OutcomeCase::DecodeError},
        OutcomeCase{"Malformed", 200, {kJson}, "[{", OutcomeCase::DecodeError},
        OutcomeCase{"WrongType", 200, {kJson}, R"({"id":"1"})", OutcomeCase::DecodeError},
        OutcomeCase{"TrailingData", 200, {kJson}, "[] []", OutcomeCase::DecodeError},
        OutcomeCase{"TextPlain", 200, {"text/plain"}, "[]", OutcomeCase::Undecoded},
        OutcomeCase{"CapitalJson", 200, {"APPLICATION/JSON"}, "[]", OutcomeCase::Undecoded},
        OutcomeCase{"NoContentType", 200, {}, "[]", OutcomeCase::Undecoded},
        OutcomeCase{
            "FirstContentTypeCounts", 200, {"text/plain", kJson}, "[]", OutcomeCase::Undecoded},
        OutcomeCase{
            "NotFound", 404, {kJson}, R"({"error":"no such object"})", OutcomeCase::Undecoded},
        OutcomeCase{"Created", 201, {kJson}, "[]", OutcomeCase::Undecoded},
        OutcomeCase{"ServerErrorGarbage", 500, {kJson}, "<html>", OutcomeCase::Undecoded}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ParseResponse, ReadFailureIsReturnedAndTheBodyStillClosed) {
  auto log = std::make_shared<ResponseLog>();
  auto rsp = std::make_unique<FakeResponse>(200, "200 OK", std::vector<net::Header>{}, "", log);
  // The failure has to be set before the response is moved into the parser.
  rsp->failReadWith("unexpected EOF");
  auto typed = ParseGetSoLimitsDefaultsResponse(std::move(rsp));
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().text, "unexpected EOF");
  // A reader that returned early on the error without closing would leave the count at 0.
  EXPECT_EQ(log->closes, 1);
}

TEST(ParseResponse, LimitsDefaultsDecodeAndNullGivesZeroValues) {
  auto typed = ParseGetSoLimitsDefaultsResponse(test::jsonAnswer(
      200, "200 OK", R"({"account":1,"domain":2,"limit_mode":2,"script":3,"sender_email":4})"));
  ASSERT_TRUE(typed);
  ASSERT_TRUE(typed->JSON200);
  EXPECT_EQ(typed->JSON200->LimitMode, LimitsDefaultLimitMode{2});
  EXPECT_EQ(typed->JSON200->SenderEmail, 4);

  // A null body still fills JSON200, with a record of zero values, so a caller cannot tell it from
  // an empty object.
  auto null = ParseGetSoLimitsDefaultsResponse(test::jsonAnswer(200, "200 OK", "null"));
  ASSERT_TRUE(null);
  ASSERT_TRUE(null->JSON200);
  EXPECT_EQ(null->JSON200->Account, 0);
  EXPECT_EQ(null->JSON200->LimitMode, LimitsDefaultLimitMode{0});

  auto bad = ParseGetSoLimitsDefaultsResponse(test::jsonAnswer(200, "200 OK", "[]"));
  EXPECT_FALSE(bad);
}

TEST(TypedAnswer, StatusWithoutHttpAnswerIsEmpty) {
  // A default-constructed answer has no HTTP response behind it, so the accessors have to cope
  // with that instead of reading through it.
  EXPECT_EQ(GetSoStatsResponse{}.Status(), "");
  EXPECT_EQ(GetSoStatsResponse{}.StatusCode(), 0);
  EXPECT_EQ(GetSoLimitsDefaultsResponse{}.Status(), "");
  EXPECT_EQ(GetSoLimitsDefaultsResponse{}.StatusCode(), 0);
}

// The doer is held by shared pointer so that the test and the client work on the same object: the
// test queues answers before a call and reads the recorded requests after it.
struct TypedFixture {
  std::shared_ptr<ScriptedDoer> doer = std::make_shared<ScriptedDoer>();
  ContextPtr ctx = fakeContext();

  ClientWithResponses client() {
    // The base has no final "/", yet the requests checked below land under v1, so the client has
    // to add it. Plain URL resolution would replace that last segment.
    auto made =
        NewClientWithResponses("http://localhost/quarantine/api/v1", {WithHTTPClient(doer)});
    EXPECT_TRUE(made) << made.error().text;
    return std::move(*made);
  }
};

TEST(ClientWithResponses, TypedReadsSendThePlainRequestAndParseTheAnswer) {
  TypedFixture f;
  // Answers are handed out in the order they were queued: the first goes to the stats call, the
  // second to the defaults call.
  f.doer->answers.push_back(test::jsonAnswer(200, "200 OK", R"([{"id":"a"}])"));
  f.doer->answers.push_back(test::jsonAnswer(503, "503 Service Unavailable", "busy"));
  auto c = f.client();

  GetSoStatsParams params;
  params.Since = "10";
  auto stats = c.GetSoStatsWithResponse(f.ctx, params);
  ASSERT_TRUE(stats) << stats.error().text;
  ASSERT_TRUE(stats->JSON200);
  EXPECT_EQ(stats->JSON200->at(0).Id, "a");
  EXPECT_EQ(stats->Body, R"([{"id":"a"}])");

  auto defaults = c.GetSoLimitsDefaultsWithResponse(f.ctx);
  ASSERT_TRUE(defaults);
  // A 503 is not an error of the call. The caller has to look at JSON200 or the status to notice
  // it.
  EXPECT_FALSE(defaults->JSON200);
  EXPECT_EQ(defaults->Status(), "503 Service Unavailable");
  EXPECT_EQ(defaults->Body, "busy");

  ASSERT_EQ(f.doer->requests.size(), 2u);
  EXPECT_EQ(f.doer->requests[0].url, "http://localhost/quarantine/api/v1/so/stats?since=10");
  // The caller's context must reach the request as the same pointer, not as a fresh one.
  EXPECT_EQ(f.doer->requests[0].context, f.ctx);
  EXPECT_EQ(f.doer->requests[1].url, "http://localhost/quarantine/api/v1/so/limits/defaults");
}

TEST(ClientWithResponses, TransportFailureIsReturnedAsItCame) {
  TypedFixture f;  // no answer scripted: the doer fails
  // Empty parameters are enough here, since the doer fails before there is an answer to parse.
  auto typed = f.client().GetSoStatsWithResponse(f.ctx, {});
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().text, "no answer scripted");
}

TEST(ClientWithResponses, PlainOperationsPassThrough) {
  TypedFixture f;
  f.doer->answers.push_back(test::jsonAnswer(200, "200 OK", ""));
  // The plain operation hands back the raw answer, so its empty body is no problem although a
  // typed read would refuse it.
  auto answer =
      f.client().PostSoLimitsDefaults(f.ctx, LimitsDefault{1, 2, LimitsDefaultLimitMode{1}, 3, 4});
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)->statusCode(), 200);
  ASSERT_EQ(f.doer->requests.size(), 1u);
  EXPECT_EQ(f.doer->requests[0].method, "POST");
  EXPECT_EQ(f.doer->requests[0].body,
            R"({"account":1,"domain":2,"limit_mode":1,"script":3,"sender_email":4})");
}

TEST(ClientWithResponses, ConstructionErrorIsReturnedUnchanged) {
  // An option is a function run while the client is built. Its error ends the construction and
  // comes back without an added prefix.
  auto made = NewClientWithResponses("http://localhost",
                                     {[](Client&) -> Result<> { return fail("bad option"); }});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text, "bad option");
}

}  // namespace
}  // namespace hv::activity_monitor
