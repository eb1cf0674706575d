// so stats against a scripted service: the time window, the query, the printed wrapper and the
// ways the request can fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::string_view kStatsPath = "/quarantine/api/v1/so/stats";

// Wall clock time in whole seconds, the unit in which since is sent, so the two can be compared
// directly.
std::int64_t epochSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The value of `since` in a query whose other parameters the test already knows: the query must
// be `before` followed by "since=" and a decimal number.
std::int64_t sinceIn(const std::string& query, const std::string& before) {
  // Includes the name and the equals sign, so a parameter standing between the known ones and
  // since makes the check fail.
  const std::string head = before + "since=";
  EXPECT_THAT(query, StartsWith(head));
  // The expectation above records a failure but does not stop the function. Without this return,
  // substr would throw on a query shorter than head.
  if (query.rfind(head, 0) != 0) return 0;
  std::size_t used = 0;
  const std::string digits = query.substr(head.size());
  // stoll accepts a leading minus, which the window before the epoch needs, and stops at the first
  // character that is not a digit. Comparing used with the length then catches anything after the
  // number, such as another parameter.
  const std::int64_t value = std::stoll(digits, &used);
  EXPECT_EQ(used, digits.size()) << query;
  return value;
}

// Each test gets a fresh fixture and so a server with no earlier requests, which runOnce relies
// on. A test pushes its reply first and then calls runOnce.
class SoStats : public ::testing::Test {
 protected:
  // Runs the command and returns the single request the service received.
  Request runOnce(std::vector<std::string> args, RunResult* result = nullptr) {
    RunResult outcome = runCli(server, std::move(args));
    if (result != nullptr) *result = outcome;
    const auto requests = server.requests();
    // An ASSERT cannot be used in a function that returns a value, so a missing request is
    // recorded here and an empty Request is returned instead of reading a front that is not there.
    EXPECT_EQ(requests.size(), 1u) << outcome.err;
    return requests.empty() ? Request{} : requests.front();
  }

  // Tests that loop over cases make a server of their own for each one, because the requests kept
  // here would add up across runs.
  ScriptedServer server;
};

// The window is the one expected after the minimum has been applied, not the number given in the
// flag.
struct WindowCase {
  std::vector<std::string> flags;
  std::int64_t window;  // seconds before now
};

// Without the flag the window is an hour. Values below 60, zero and negative ones included, are
// raised to 60, and from 60 on they are used as given; 59, 60 and 61 test both sides of that edge.
TEST_F(SoStats, SinceIsTheWindowBeforeNowAndNeverShorterThanAMinute) {
  const std::vector<WindowCase> cases = {
      {{}, 3600},
      {{"--since=0"}, 60},
      {{"--since=-5"}, 60},
      {{"--since=59"}, 60},
      {{"--since=60"}, 60},
      {{"--since", "61"}, 61},
      {{"--since=86400"}, 86400},
  };
  for (const auto& c : cases) {
    ScriptedServer one({Reply::json(200, "[]")});
    std::vector<std::string> args = {"so", "stats"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The command reads the clock somewhere between the two readings, so since must lie between
    // them, each less the window. With readings of 1000 and 1002 and a window of 60, anything from
    // 940 to 942 passes.
    const std::int64_t before = epochSeconds();
    const RunResult result = runCli(one, args);
    const std::int64_t after = epochSeconds();
    SCOPED_TRACE(testing::PrintToString(c.flags));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto requests = one.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path(), kStatsPath);
    const std::int64_t since = sinceIn(requests[0].query(), "limit=25&offset=0&");
    EXPECT_GE(since, before - c.window);
    EXPECT_LE(since, after - c.window);
  }
}

TEST_F(SoStats, WindowReachingBeforeTheEpochIsSentNegative) {
  server.push(Reply::json(200, "[]"));
  // More seconds than have passed since 1970, so the start of the window falls below zero; this
  // holds until late in 2096. The number is also beyond a signed 32-bit integer, whose largest
  // value is 2147483647.
  const std::int64_t window = 4'000'000'000;
  const std::int64_t before = epochSeconds();
  const Request request = runOnce({"so", "stats", "--since=" + std::to_string(window)});
  const std::int64_t after = epochSeconds();
  const std::int64_t since = sinceIn(request.query(), "limit=25&offset=0&");
  EXPECT_LT(since, 0);
  EXPECT_GE(since, before - window);
  EXPECT_LE(since, after - window);
}

// Values are escaped as form data: a space becomes + and a real plus becomes %2B, unlike the path
// of so limit set, where a space is %20. Flags are written with hyphens and parameters with
// underscores. A limit of 0 is sent like any other number.
TEST_F(SoStats, FiltersAndPagingAreSortedByNameAndEscapedOnce) {
  server.push(Reply::json(200, "[]"));
  const Request request =
      runOnce({"so", "stats", "--script-name=s/1;x", "--sender-email", "a+b@example.com",
               "--domain=a&b=c", "--account-name", "john doe", "--limit=0", "--offset=7"});
  const std::string query = request.query();
  // Parameters are ordered by name whatever the order of the flags, which puts since last.
  EXPECT_THAT(query, StartsWith("account_name=john+doe&domain=a%26b%3Dc&limit=0&offset=7&"
                                "script_name=s%2F1%3Bx&sender_email=a%2Bb%40example.com&since="));
}

TEST_F(SoStats, EmptyFiltersAreNotSent) {
  server.push(Reply::json(200, "[]"));
  const Request request = runOnce({"so", "stats", "--account-name=", "--sender-email=", "--domain",
                                   "", "--script-name=", "--limit=3"});
  // The check lies inside sinceIn, so its result is not needed. A filter sent without a value
  // would come before limit or between offset and since, and either would break the expected
  // beginning.
  sinceIn(request.query(), "limit=3&offset=0&");
}

// The list is decoded to check it but printed from the received bytes, so the odd spacing, the
// unescaped < and the null must all survive. The positional words are ignored.
TEST_F(SoStats, PrintsTheBodyAsReceivedInsideTheWrapper) {
  // The body keeps its own spacing and its final line break, which lands before the brace.
  const std::string body = R"([ {"id":"7", "name":"a<b", "domains":null} ])"
                           "\n";
  server.push(Reply::json(200, body).header("X-Unused", "1"));
  RunResult result;
  runOnce({"so", "stats", "ignored", "positional"}, &result);
  expectOutcome(result, 0, socketNotice(server) + "{\"accounts\": " + body + "}\n", "");
}

TEST_F(SoStats, AcceptsJsonContentTypesWithParameters) {
  // The reply is sent compressed, yet the expected output holds a plain [], so the body is
  // unpacked before it is checked and printed.
  server.push(Reply::status(200)
                  .header("Content-Type", "application/json; charset=utf-8")
                  .body("[]")
                  .gzip());
  RunResult result;
  runOnce({"so", "stats"}, &result);
  expectOutcome(result, 0, socketNotice(server) + "{\"accounts\": []}\n", "");
}

struct FailureCase {
  const char* name;
  Reply reply;
  std::string error;  // the whole standard error
};

// Both the status and the content type must be right: a valid [] is refused when it is labelled
// text/plain or has no label. The reason phrase shown is the one the service sent, as with "No
// Such Stats".
TEST_F(SoStats, AnswersOtherThanAJsonListFail) {
  const std::vector<FailureCase> cases = {
      {"text 200", Reply::status(200).header("Content-Type", "text/plain").body("[]"),
       "Error: failed to get statistic: status - 200 OK, empty response - true\n"},
      {"no content type", Reply::status(200).body("[]"),
       "Error: failed to get statistic: status - 200 OK, empty response - true\n"},
      {"server error", Reply::json(500, R"({"error":"boom"})"),
       "Error: failed to get statistic: status - 500 Internal Server Error, empty response - "
       "true\n"},
      {"own reason phrase", Reply::status(404, "No Such Stats"),
       "Error: failed to get statistic: status - 404 No Such Stats, empty response - true\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer one({c.reply});
    const RunResult result = runCli(one, {"so", "stats"});
    expectOutcome(result, 1, socketNotice(one), c.error);
  }
}

// The status and content type are good in every case, so the failure comes from the list itself:
// cut short, a string where limit needs a number, or a second list after the first.
TEST_F(SoStats, UndecodableListIsReportedWithTheDecoderError) {
  for (const std::string body : {"", "[", R"([{"limit":"x"}])", "[] []"}) {
    SCOPED_TRACE(body);
    ScriptedServer one({Reply::json(200, body)});
    const RunResult result = runCli(one, {"so", "stats"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, socketNotice(one));
    EXPECT_THAT(result.err, StartsWith("Error: failed to get statistic: "));
    // This wording belongs to the failures in the test above; its absence shows that the answer
    // got past the status check.
    EXPECT_THAT(result.err, Not(HasSubstr("status - ")));
  }
}

// The error comes from sending the request and not from the hook, whose message would begin with
// "uds client init".
TEST_F(SoStats, UnreachableServiceIsASendError) {
  const TempDir dir;
  const RunResult result =
      run(cliOptions(makeDeadSocket(dir / "dead.sock").string(), {"so", "stats"}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, StartsWith("Error: failed to get statistic: "));
}

// The signal is handled rather than ending the process: the run prints its line, cancels the
// request and exits with 1. The reply stays silent for 15 seconds, so that the request is still
// pending when the signal comes.
TEST_F(SoStats, InterruptCancelsThePendingRequest) {
  server.push(Reply::silence(Ms(15'000)));
  // Started without waiting for its end, because the test has to act while the command runs.
  Process child = Process::start(cliOptions(server, {"so", "stats"}));
  // The signal may be sent only once the request has arrived. Sent earlier, it could reach the
  // program before it is ready to handle it or before there is a request to cancel.
  ASSERT_TRUE(server.waitForRequests(1, Ms(10'000)));
  child.signal(SIGINT);
  const RunResult result = child.wait();
  EXPECT_EQ(result.exitCode, 1) << result.describe();
  EXPECT_EQ(result.out, socketNotice(server) + "interrupting...\n");
  EXPECT_THAT(result.err, StartsWith("Error: failed to get statistic: "));
  EXPECT_THAT(result.err, HasSubstr("context canceled"));
}

}  // namespace
}  // namespace hv::test
