// add and delete under the three whitelist groups against a scripted service.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

// Runs the whitelist add and delete commands against a scripted server and checks both ends: the
// request that arrived, and the exit code, standard output and standard error of the program. Each
// server is given its replies up front, and the requests it recorded are read after the run. The
// socket notice is expected on standard output even when the input is refused, so it comes before
// the input is judged. Refusal cases script no reply and require that no request arrived. The
// interruption test starts the program without waiting for it, since it has to act while a request
// is pending.
TEST(WhitelistAddDelete, EachGroupAndCommandPostsToItsPath) {
  struct Case {
    std::vector<std::string> args;
    std::string target;
  };
  // Already compact and in type, value order, so re-encoding leaves it unchanged and the same
  // string serves as the expected body.
  const std::string input = R"([{"type":"email","value":"a@x.org"}])";
  const std::vector<Case> cases = {
      {{"wl-senders", "add", "-i", input}, "/quarantine/api/v1/whitelist/sender/add"},
      {{"wl-recipients", "add", "-i", input}, "/quarantine/api/v1/whitelist/recipient/add"},
      {{"wl-authusers", "add", "-i", input}, "/quarantine/api/v1/whitelist/authuser/add"},
      {{"wl-senders", "delete", "-i", input}, "/quarantine/api/v1/whitelist/sender/remove"},
      {{"wl-recipients", "delete", "-i", input}, "/quarantine/api/v1/whitelist/recipient/remove"},
      {{"wl-authusers", "delete", "--input", input},
       "/quarantine/api/v1/whitelist/authuser/remove"},
      // The input flag before the group word, its value the next word.
      {{"-i", input, "wl-senders", "add"}, "/quarantine/api/v1/whitelist/sender/add"},
      {{"--help=false", "wl-authusers", "delete", "-i", input},
       "/quarantine/api/v1/whitelist/authuser/remove"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ScriptedServer server({Reply::json(200, R"({"success":true})")});
    expectOutcome(runCli(server, c.args), 0, socketNotice(server) + "OK\n", "");
    auto requests = server.requests();
    // Stops the test here on a wrong count, because the next lines index the first request.
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], "POST", c.target, input);
    expectNoHeader(requests[0], "Content-Type");
  }
}

TEST(WhitelistAddDelete, InputIsReEncodedCompactly) {
  struct Case {
    std::vector<std::string> args;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{"wl-senders", "add", "-i",
        R"( [ {"type":"domain","value":"x.org","note":1}, {"value":"v"} ] )"},
       R"([{"type":"domain","value":"x.org"},{"type":"","value":"v"}])"},
      {{"wl-senders", "add", "-i", "[]"}, "[]"},
      {{"wl-senders", "delete", "-i", R"([null,{"type":"email","value":"<a>&b"}])"},
       R"([null,{"type":"email","value":"\u003ca\u003e\u0026b"}])"},
      // Only the exact word "domain" is refused for authenticated users.
      {{"wl-authusers", "add", "-i",
        R"([null,{"type":"Domain","value":"a.org"},{"type":"foo","value":"b"}])"},
       R"([null,{"type":"Domain","value":"a.org"},{"type":"foo","value":"b"}])"},
      {{"wl-authusers", "delete", "-i", R"([{"type":"domain","value":"a.org"}])"},
       R"([{"type":"domain","value":"a.org"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptedServer server({Reply::json(200, "{}")});
    expectOutcome(runCli(server, c.args), 0, socketNotice(server) + "OK\n", "");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TEXT(requests[0].body, c.body);
  }
}

TEST(WhitelistAddDelete, RefusedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    // The whole of standard error when exact is true, otherwise only its beginning.
    std::string errPrefix;
    bool exact;
  };
  // Blank input counts as empty, and a top-level null is no array, though null entries inside an
  // array pass. One domain entry after a valid email refuses the whole wl-authusers add, while
  // delete accepts that type.
  const std::vector<Case> cases = {
      {{"wl-senders", "add"}, "Error: required flag(s) \"input\" not set\n", true},
      {{"wl-senders", "delete", "-i", ""}, "Error: EOF\n", true},
      {{"wl-recipients", "add", "-i", " \n\t"}, "Error: EOF\n", true},
      {{"wl-senders", "add", "-i", "{}"}, "Error: input does not represent a JSON array\n", true},
      {{"wl-authusers", "delete", "-i", "null"},
       "Error: input does not represent a JSON array\n",
       true},
      {{"wl-senders", "delete", "-i", "nope"}, "Error: ", false},
      {{"wl-senders", "add", "-i", "[1]"},
       "Error: whitelist senders senders or recipients add unmarshal input: ",
       false},
      {{"wl-recipients", "delete", "-i", "[] more"},
       "Error: whitelist senders senders or recipients add unmarshal input: ",
       false},
      {{"wl-authusers", "add", "-i", "[1]"},
       "Error: whitelist senders add unmarshal input: ",
       false},
      {{"wl-authusers", "add", "-i",
        R"([{"type":"email","value":"a@b"},{"type":"domain","value":"b"}])"},
       "Error: only the 'email' type allowed in the request\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errPrefix);
    ScriptedServer server;
    auto result = runCli(server, c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TEXT(result.out, socketNotice(server));
    if (c.exact) {
      EXPECT_TEXT(result.err, c.errPrefix);
    } else {
      EXPECT_TRUE(result.err.starts_with(c.errPrefix)) << escaped(result.err);
      // Requires some detail after the prefix, not just the line end: "Error: " has 7 characters,
      // so at least 9 must be there.
      EXPECT_GT(result.err.size(), c.errPrefix.size() + 1);
    }
    EXPECT_TRUE(server.requests().empty());
  }
}

// An empty input to add ends with a dated log line and status 1, without an "Error:" line.
TEST(WhitelistAdd, EmptyInputEndsWithALogLine) {
  ScriptedServer server;
  // An empty value still counts as the flag being set; leaving the flag out gives the "required
  // flag(s)" error instead.
  RunOptions options = cliOptions(server, {"wl-senders", "add", "--input="});
  options.env["TZ"] = "UTC";
  auto result = run(options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TEXT(result.out, socketNotice(server));
  // The pattern must match all of standard error, so any further line fails the test. Only the
  // shape of the date and time is checked, not their value.
  EXPECT_TRUE(std::regex_match(
      result.err, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} input shouldn't be empty\n)")))
      << escaped(result.err);
  EXPECT_TRUE(server.requests().empty());
}

// The reply's body follows the status with its inner line feed kept, and one more line feed ends
// the message.
TEST(WhitelistAddDelete, RefusalQuotesStatusAndBody) {
  ScriptedServer server({Reply::status(400, "Bad Request").body("bad entry\nsecond line")});
  expectOutcome(runCli(server, {"wl-recipients", "delete", "-i", "[]"}), 1, socketNotice(server),
                "Error: something went wrong: 400 Bad Request bad entry\nsecond line\n");
}

TEST(WhitelistAddDelete, ServiceFailures) {
  {
    ScriptedServer server({Reply::closeWithoutAnswer()});
    auto result = runCli(server, {"wl-senders", "add", "-i", "[]"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TEXT(result.out, socketNotice(server));
    EXPECT_TRUE(result.err.starts_with("Error: whitelist senders or recipients add request send: "))
        << escaped(result.err);
  }
  {
    // A 200 status is not enough for success: the body breaks off, so the command fails while
    // reading it, with a different message from a failed send.
    ScriptedServer server({Reply::json(200, R"({"success":true})").closeMidBody()});
    auto result = runCli(server, {"wl-senders", "delete", "-i", "[]"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TEXT(result.out, socketNotice(server));
    EXPECT_TRUE(
        result.err.starts_with("Error: whitelist senders or recipients add read response body "))
        << escaped(result.err);
  }
}

TEST(WhitelistAddDelete, InterruptionCancelsThePendingRequest) {
  // Holds the answer back for ten seconds so that the request is still pending when the signal
  // comes.
  ScriptedServer server({Reply::json(200, "{}").delayHeaders(Ms(10'000))});
  Process process = Process::start(cliOptions(server, {"wl-authusers", "add", "-i", "[]"}));
  // The signal must wait until the request has arrived; sent sooner, it could end the run at an
  // earlier step, with another error text.
  ASSERT_TRUE(server.waitForRequests(1, Ms(10'000)));
  process.signal(SIGINT);
  expectOutcome(
      process.wait(), 1, socketNotice(server) + "interrupting...\n",
      "Error: whitelist senders or recipients add request send: Post "
      "\"http://localhost/quarantine/api/v1/whitelist/authuser/add\": context canceled\n");
}

}  // namespace
}  // namespace hv::test
