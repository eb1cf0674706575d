// so server-settings and its set against a scripted service: the defaults shown as received, and
// the read-modify-write that posts the whole set only when a flag changes something.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

using ::testing::StartsWith;

// Reading and posting use the same path; only the method tells the two requests apart.
constexpr std::string_view kDefaultsPath = "/quarantine/api/v1/so/limits/defaults";
// The service's own layout, which `set` must repeat byte for byte when nothing changes.
const std::string kCurrent =
    R"({"account": 5, "domain":20,"limit_mode":1,"script":5,"sender_email":0})"
    "\n";

// Adds the command words for set. The plain server-settings tests spell their arguments out, as
// they take no flags.
std::vector<std::string> setArgs(std::vector<std::string> flags) {
  std::vector<std::string> args = {"so", "server-settings", "set"};
  args.insert(args.end(), flags.begin(), flags.end());
  return args;
}

// A text/plain answer is accepted here, while set refuses the same reply in the "defaults not
// json" case. The command adds its own line break to the one that ends the body, so the output
// closes with two. The extra word is ignored.
TEST(SoServerSettings, PrintsTheDefaultsAsReceivedOnStandardError) {
  ScriptedServer server({Reply::status(200).header("Content-Type", "text/plain").body(kCurrent)});
  const RunResult result = runCli(server, {"so", "server-settings", "extra"});
  expectOutcome(result, 0, socketNotice(server), kCurrent + "\n");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  expectRequest(requests[0], "GET", kDefaultsPath, "");
}

// The answer has a body, which the message reports only as "empty - false"; its text is not shown.
TEST(SoServerSettings, StatusAbove299IsAnError) {
  ScriptedServer server({Reply::json(503, R"({"error":"later"})")});
  const RunResult result = runCli(server, {"so", "server-settings"});
  expectOutcome(result, 1, socketNotice(server),
                "Error: wrong response, code - 503 Service Unavailable, empty - false\n");
}

// The status is 200, so the run gets past the status check and fails while reading the rest of the
// body.
TEST(SoServerSettings, BodyCutShortIsAReadError) {
  ScriptedServer server({Reply::json(200, kCurrent).closeMidBody()});
  const RunResult result = runCli(server, {"so", "server-settings"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, socketNotice(server));
  EXPECT_THAT(result.err, StartsWith("Error: failed to read body: "));
}

// There are three ways to change nothing: no flags at all, flags equal to the current values, and
// -1, which leaves a field as it is. In the last case account stays 5 and limit_mode stays 1, and
// the 0 for sender_email is already the current value.
TEST(SoServerSettingsSet, NothingChangedPrintsTheServiceBodyAndPostsNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--account=5", "--domain=20", "--limit-mode=1", "--script=5", "--sender-email=0"},
      {"--account=-1", "--limit-mode", "-1", "--sender-email=0", "positional"},
  };
  for (const auto& flags : cases) {
    SCOPED_TRACE(testing::PrintToString(flags));
    ScriptedServer server({Reply::json(200, kCurrent)});
    const RunResult result = runCli(server, setArgs(flags));
    // The body is repeated with its uneven spacing, so it cannot have been decoded and written
    // again. Unlike plain server-settings, set prints on standard output.
    expectOutcome(
        result, 0,
        socketNotice(server) + "Nothing to update, current limits is:\n" + kCurrent + "\n", "");
    const auto requests = server.requests();
    // Exactly one request, the GET, is what proves that no POST followed.
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], "GET", kDefaultsPath, "");
  }
}

// The same settings in two layouts: posted is compact, as sent to the service, and printed is
// indented by four spaces, as shown to the user.
struct ChangeCase {
  std::vector<std::string> flags;
  std::string posted;
  std::string printed;
};

// Fields without a flag are filled from the answer to the GET. In the first case 0 is a real
// value, unlike -1, so account goes from 5 to 0. In the second, limit_mode goes from 1 to 2 and
// sender_email from 0 to 300, while --script=5 repeats what is there. In the third, the later
// --domain wins over the earlier -1.
TEST(SoServerSettingsSet, AChangePostsAllFiveFieldsOnAConnectionOfItsOwn) {
  const std::vector<ChangeCase> cases = {
      {{"--account=0"},
       R"({"account":0,"domain":20,"limit_mode":1,"script":5,"sender_email":0})",
       "{\n    \"account\": 0,\n    \"domain\": 20,\n    \"limit_mode\": 1,\n    \"script\": 5,\n"
       "    \"sender_email\": 0\n}"},
      {{"--limit-mode=2", "--sender-email=300", "--script=5"},
       R"({"account":5,"domain":20,"limit_mode":2,"script":5,"sender_email":300})",
       "{\n    \"account\": 5,\n    \"domain\": 20,\n    \"limit_mode\": 2,\n    \"script\": 5,\n"
       "    \"sender_email\": 300\n}"},
      {{"--domain=-1", "--domain=9223372036854775807"},
       R"({"account":5,"domain":9223372036854775807,"limit_mode":1,"script":5,"sender_email":0})",
       "{\n    \"account\": 5,\n    \"domain\": 9223372036854775807,\n    \"limit_mode\": 1,\n"
       "    \"script\": 5,\n    \"sender_email\": 0\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.posted);
    // Replies are used in order, the first for the GET and the second for the POST. The second
    // body is not valid JSON, so the run can succeed only if the printed settings come from the
    // command's own values and not from that answer.
    ScriptedServer server({Reply::json(200, kCurrent), Reply::json(200, "not read")});
    const RunResult result = runCli(server, setArgs(c.flags));
    expectOutcome(result, 0, socketNotice(server) + "New server settings is:\n" + c.printed + "\n",
                  "");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    expectRequest(requests[0], "GET", kDefaultsPath, "");
    expectRequest(requests[1], "POST", kDefaultsPath, c.posted);
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    // Nothing the service sent on the GET's connection, asked or not, can pass for the answer.
    EXPECT_NE(requests[1].connection, requests[0].connection) << "the POST reused a connection";
  }
}

// A request count of 1 places the failure at or after the read but before the POST; 2 means that
// the POST itself was answered badly.
struct RefusedCase {
  const char* name;
  std::vector<Reply> replies;
  std::vector<std::string> flags;
  std::string error;
  std::size_t requests;  // how many reached the service
};

// The flag values are checked only after the defaults have been read, which is why refused flags
// still count one request. For the limit mode, anything below -1 gets the general limit error,
// while 0 and 3 get the error about the mode. Only 200 counts as success for the POST, so 201 and
// 204 fail as well.
TEST(SoServerSettingsSet, Failures) {
  const std::string badLimit = "Error: limit must be a positive integer number\n";
  const std::vector<RefusedCase> cases = {
      {"defaults unavailable",
       {Reply::json(500, "{}")},
       {"--account=1"},
       "Error: failed to get server settings: status - 500 Internal Server Error, empty "
       "response - true\n",
       1},
      {"defaults not json",
       {Reply::status(200).header("Content-Type", "text/plain").body(kCurrent)},
       {},
       "Error: failed to get server settings: status - 200 OK, empty response - true\n",
       1},
      {"limit below -1 after the read", {Reply::json(200, kCurrent)}, {"--domain=-2"}, badLimit, 1},
      {"limit mode below -1", {Reply::json(200, kCurrent)}, {"--limit-mode=-7"}, badLimit, 1},
      {"unknown limit mode",
       {Reply::json(200, kCurrent)},
       {"--limit-mode=3"},
       "Error: wrong value for limit mode: 3\n\t --help (-h) for help\n",
       1},
      {"limit mode 0 beside valid limits",
       {Reply::json(200, kCurrent)},
       {"--account=10", "--limit-mode=0"},
       "Error: wrong value for limit mode: 0\n\t --help (-h) for help\n",
       1},
      {"post created",
       {Reply::json(200, kCurrent), Reply::status(201)},
       {"--account=1"},
       "Error: failed to post server settings, status - 201 Created\n",
       2},
      {"post no content",
       {Reply::json(200, kCurrent), Reply::status(204)},
       {"--account=1"},
       "Error: failed to post server settings, status - 204 No Content\n",
       2},
      {"post refused",
       {Reply::json(200, kCurrent), Reply::status(422, "Bad Limits")},
       {"--account=1"},
       "Error: failed to post server settings, status - 422 Bad Limits\n",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.replies);
    const RunResult result = runCli(server, setArgs(c.flags));
    expectOutcome(result, 1, socketNotice(server), c.error);
    // Separates a refusal before the POST from one after it, which the error text alone would not
    // prove.
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

// A mode of 7 passes because it equals the current one and so is no change, whereas --limit-mode=3
// is refused in Failures. The POST happens because script goes from 3 to 4. The answer has no
// sender_email, and the field is posted as 0.
TEST(SoServerSettingsSet, CurrentUnknownLimitModeIsKeptUntested) {
  const std::string current = R"({"account":1,"domain":2,"limit_mode":7,"script":3})";
  ScriptedServer server({Reply::json(200, current), Reply::status(200)});
  const RunResult result = runCli(server, setArgs({"--limit-mode=7", "--script=4"}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  expectRequest(requests[1], "POST", kDefaultsPath,
                R"({"account":1,"domain":2,"limit_mode":7,"script":4,"sender_email":0})");
}

// The answer is well-formed JSON with the right content type, but account is a string where a
// number is needed. The run stops there, so the single request is the GET.
TEST(SoServerSettingsSet, UndecodableDefaultsAreAReadError) {
  ScriptedServer server({Reply::json(200, R"({"account":"five"})")});
  const RunResult result = runCli(server, setArgs({"--account=1"}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, StartsWith("Error: failed to get server settings: "));
  EXPECT_EQ(server.requests().size(), 1u);
}

// With a service that answers, --domain=-2 gives the limit error; here the failed read is reported
// instead, because it comes first. The error is also not the hook's "uds client init", so the path
// got past the hook and failed at the request.
TEST(SoServerSettingsSet, UnreachableServiceIsReportedBeforeAnyFlagCheck) {
  const TempDir dir;
  const RunResult result =
      run(cliOptions(makeDeadSocket(dir / "dead.sock").string(), setArgs({"--domain=-2"})));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, StartsWith("Error: failed to get server settings: "));
}

// The GET succeeds and --account=1 differs from the current 5, so the run does reach the POST,
// whose connection is then dropped without an answer.
TEST(SoServerSettingsSet, PostCutOffIsASendError) {
  ScriptedServer server({Reply::json(200, kCurrent), Reply::closeWithoutAnswer()});
  const RunResult result = runCli(server, setArgs({"--account=1"}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, socketNotice(server));
  EXPECT_THAT(result.err, StartsWith("Error: faield to post updates: "));
}

}  // namespace
}  // namespace hv::test
