// so limit set against a scripted service: the flag checks and their order, the PUT it sends and
// how each answer status is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

using ::testing::StartsWith;

// Puts the command words in front, so the cases list only what differs: {"--id=1"} becomes so
// limit set --id=1.
std::vector<std::string> setArgs(std::vector<std::string> flags) {
  std::vector<std::string> args = {"so", "limit", "set"};
  args.insert(args.end(), flags.begin(), flags.end());
  return args;
}

// The target is the path as it goes over the connection, with its escapes still in place.
struct SentCase {
  std::vector<std::string> flags;
  std::string target;
  std::string body;
};

// Flags may come in any order and as --name=value or --name value, where "-1" is taken as the
// value and not as a flag. Limits run from -1 to 9223372036854775807, the largest signed 64-bit
// number. The id is escaped as a single path segment: "a/b c?d%" becomes a%2Fb%20c%3Fd%25, so its
// slash cannot add a level to the path. The positional "extra" changes nothing.
TEST(SoLimitSet, SendsTheLimitOfOneSenderObjectAndPrintsOkOnStandardError) {
  const std::vector<SentCase> cases = {
      {{"--id=42", "--so-type=domain", "--limit=100"},
       "/quarantine/api/v1/so/42/domain/limit",
       R"({"limit":100})"},
      {{"--so-type", "account", "--limit", "-1", "--id", "7"},
       "/quarantine/api/v1/so/7/account/limit",
       R"({"limit":-1})"},
      {{"--id=x", "--so-type=sender_email", "--limit=0"},
       "/quarantine/api/v1/so/x/sender_email/limit",
       R"({"limit":0})"},
      {{"--id=a/b c?d%", "--so-type=script", "--limit=9223372036854775807"},
       "/quarantine/api/v1/so/a%2Fb%20c%3Fd%25/script/limit",
       R"({"limit":9223372036854775807})"},
      {{"--id=", "--so-type=domain", "--limit=1", "extra"},
       "/quarantine/api/v1/so//domain/limit",
       R"({"limit":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The answer has a body so that the expected output, just "OK", shows that the body is not
    // passed on.
    ScriptedServer server({Reply::json(200, R"({"ignored":true})")});
    const RunResult result = runCli(server, setArgs(c.flags));
    expectOutcome(result, 0, socketNotice(server), "OK\n");
    const auto requests = server.requests();
    // The checks below index the list, so the test has to stop here when nothing was sent.
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], "PUT", c.target, c.body);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  }
}

// The error is the whole of standard error, not a part to search for.
struct RefusedCase {
  std::vector<std::string> flags;
  std::string error;
};

// The second row has both values wrong and expects the limit error, which fixes the order of the
// two checks. Types match exactly: a capital letter, a hyphen in place of the underscore or a
// leading space is enough to be refused.
TEST(SoLimitSet, ChecksTheLimitThenTheTypeBeforeSendingAnything) {
  const std::string badLimit = "Error: limit must be a positive integer number\n";
  // The value is repeated as it was typed, so " domain" leaves two spaces after the colon.
  auto badType = [](std::string_view type) {
    return "Error: wrong value for --so-type: " + std::string(type) + "\n\t --help (-h) for help\n";
  };
  const std::vector<RefusedCase> cases = {
      {{"--id=1", "--so-type=domain", "--limit=-2"}, badLimit},
      {{"--id=1", "--so-type=Account", "--limit=-2"}, badLimit},
      {{"--id=1", "--so-type=Account", "--limit=5"}, badType("Account")},
      {{"--id=1", "--so-type=sender-email", "--limit=5"}, badType("sender-email")},
      {{"--id=1", "--so-type= domain", "--limit=5"}, badType(" domain")},
      {{"--id=1", "--so-type=", "--limit=5"}, badType("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    ScriptedServer server;
    const RunResult result = runCli(server, setArgs(c.flags));
    // The notice is expected even for refused flags, because these checks run after the hook.
    expectOutcome(result, 1, socketNotice(server), c.error);
    // Exit code and message alone would not show that the refusal came before the request; the
    // unused server does.
    EXPECT_TRUE(server.requests().empty());
  }
}

// The type is given, so it must be left out of the list. Compare
// RequiredFlagIsCheckedAfterTheHook, where all three are missing.
TEST(SoLimitSet, MissingFlagsAreNamedInAlphabeticalOrder) {
  ScriptedServer server;
  const RunResult result = runCli(server, setArgs({"--so-type=domain"}));
  expectOutcome(result, 1, socketNotice(server),
                "Error: required flag(s) \"id\", \"limit\" not set\n");
  EXPECT_TRUE(server.requests().empty());
}

// The reply is the only thing that varies between rows; the command line is the same valid one
// each time.
struct StatusCase {
  Reply reply;
  std::string error;
};

// Success means exactly 200, so 201 and 204 are failures too. A 400 has a message of its own that
// points at the flags, and the service's "unknown id" is not shown. For the others the reason
// phrase is the one received: "Limits Unavailable" is printed and not the usual phrase for 500.
TEST(SoLimitSet, EveryStatusButOkIsAnError) {
  const std::vector<StatusCase> cases = {
      {Reply::json(400, R"({"error":"unknown id"})"),
       "Error: bad request: check --id parameter value and corresponding --so-type\n"},
      {Reply::status(201),
       "Error: failed to update limit for sender object, got status - 201 Created\n"},
      {Reply::status(204),
       "Error: failed to update limit for sender object, got status - 204 No Content\n"},
      {Reply::json(404, "{}"),
       "Error: failed to update limit for sender object, got status - 404 Not Found\n"},
      {Reply::status(500, "Limits Unavailable"),
       "Error: failed to update limit for sender object, got status - 500 Limits Unavailable\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ScriptedServer server({c.reply});
    const RunResult result =
        runCli(server, setArgs({"--id=42", "--so-type=domain", "--limit=100"}));
    expectOutcome(result, 1, socketNotice(server), c.error);
  }
}

// With no answer there is no status to report, so the message goes on with a colon instead of ",
// got status". Only the beginning is compared because the rest describes the connection failure.
TEST(SoLimitSet, ConnectionLostBeforeAnAnswerIsASendError) {
  ScriptedServer server({Reply::closeWithoutAnswer()});
  const RunResult result = runCli(server, setArgs({"--id=42", "--so-type=domain", "--limit=1"}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, socketNotice(server));
  EXPECT_THAT(result.err, StartsWith("Error: failed to update limit for sender object: "));
}

}  // namespace
}  // namespace hv::test
