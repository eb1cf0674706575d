// list under the three whitelist groups against a scripted service.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

// Ties each command group to the last path segment its request must carry, so "wl-senders" has to
// fetch ".../whitelist/sender".
struct Kind {
  std::string group;
  std::string word;
};
const std::vector<Kind> kKinds = {
    {"wl-senders", "sender"}, {"wl-recipients", "recipient"}, {"wl-authusers", "authuser"}};

TEST(WhitelistList, EachGroupFetchesItsOwnList) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.group);
    // The "extra" key and "success" must leave no trace in the text form, and "<b>" must come out
    // unescaped there, unlike in the JSON form tested below.
    ScriptedServer server({Reply::json(
        200,
        R"({"success":true,"emails":["a@x.org","<b>@y.org"],"domains":["z.org"],"extra":1})")});
    expectOutcome(runCli(server, {kind.group, "list"}), 0,
                  socketNotice(server) + "EMAILS\na@x.org\n<b>@y.org\n\nDOMAINS\nz.org\n", "");
    auto requests = server.requests();
    // Fatal on purpose, because requests[0] below would be out of range if nothing had arrived.
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], "GET", "/quarantine/api/v1/whitelist/" + kind.word, "");
    expectNoHeader(requests[0], "Content-Type");
  }
}

TEST(WhitelistList, TextAndJsonForms) {
  struct Case {
    std::vector<std::string> args;
    std::string answer;
    std::string out;
  };
  // In text form an empty array, a null, a missing key and a bare null answer all print the same
  // "No available data" block. With --json they stay apart: [] remains [], while null and missing
  // keys become null. A missing "success" prints as false and does not change exit status 0. The
  // last --json case also pins that <, > and & are escaped and that whatever follows the first
  // JSON value is ignored.
  const std::vector<Case> cases = {
      {{"wl-senders", "list"},
       R"({"emails":[],"domains":null})",
       "EMAILS\nNo available data\n\n\nDOMAINS\nNo available data\n\n"},
      {{"wl-senders", "ls"},
       "null",
       "EMAILS\nNo available data\n\n\nDOMAINS\nNo available data\n\n"},
      {{"wl-recipients", "list", "--json"},
       R"({"emails":[],"domains":null})",
       "{\n \t\"success\": false,\n \t\"emails\": [],\n \t\"domains\": null\n }\n"},
      {{"wl-authusers", "list", "--json"},
       R"({"success":true,"emails":["<a>&b"]} {"ignored")",
       "{\n \t\"success\": true,\n \t\"emails\": [\n \t\t\"\\u003ca\\u003e\\u0026b\"\n \t],\n"
       " \t\"domains\": null\n }\n"},
      {{"--help=false", "wl-authusers", "list"},
       R"({"domains":["d.org"]})",
       "EMAILS\nNo available data\n\n\nDOMAINS\nd.org\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedServer server({Reply::json(200, c.answer)});
    expectOutcome(runCli(server, c.args), 0, socketNotice(server) + c.out, "");
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(WhitelistList, Failures) {
  struct Case {
    std::vector<std::string> args;
    Reply reply;
    std::string err;
  };
  // The 500 case expects the status line as the error although its body is valid JSON, while an
  // empty body under status 200 is expected to be a decode error.
  const std::vector<Case> cases = {
      {{"wl-senders", "list"},
       Reply::json(500, R"({"success":false})"),
       "Error: something went wrong: 500 Internal Server Error\n"},
      {{"wl-recipients", "list"},
       Reply::json(200, ""),
       "Error: whitelist recipient list response body decode: unexpected end of JSON input\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScriptedServer server({c.reply});
    expectOutcome(runCli(server, c.args), 1, socketNotice(server), c.err);
  }
  // Both answers are valid JSON of the wrong shape. Only the start of the message is compared,
  // which leaves the decoder's own wording free.
  for (const auto& answer : {R"([])", R"({"emails":5})"}) {
    ScriptedServer server({Reply::json(200, answer)});
    auto result = runCli(server, {"wl-authusers", "list"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.starts_with("Error: whitelist authuser list response body decode: "))
        << escaped(result.err);
  }
}

// The socket notice is the first write, and its failure ends the run before the request.
TEST(WhitelistList, FullDiskEndsTheRunBeforeItsRequest) {
  for (bool json : {false, true}) {
    ScriptedServer server({Reply::json(200, R"({"emails":["a@b"]})")});
    std::vector<std::string> args = {"wl-senders", "list"};
    if (json) args.push_back("--json");
    RunOptions options = cliOptions(server, args);
    // Opening /dev/full succeeds and each write to it fails with ENOSPC. Since standard output
    // goes to that path, the captured text is expected to be empty.
    options.stdoutPath = "/dev/full";
    expectOutcome(run(options), 1, "", "Error: write /dev/stdout: no space left on device\n");
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST(WhitelistList, InterruptionCancelsThePendingRequest) {
  ScriptedServer server({Reply::json(200, R"({"emails":[]})").delayHeaders(Ms(10'000))});
  Process process = Process::start(cliOptions(server, {"wl-recipients", "list"}));
  // The signal may go out only once the request has arrived; sent earlier, it would test an
  // interruption before the exchange.
  ASSERT_TRUE(server.waitForRequests(1, Ms(10'000)));
  process.signal(SIGINT);
  auto result = process.wait();
  expectOutcome(result, 1, socketNotice(server) + "interrupting...\n",
                "Error: whitelist recipient list request send: Get "
                "\"http://localhost/quarantine/api/v1/whitelist/recipient\": context canceled\n");
  // The answer's headers are held back for 10 s, so ending within 9 s shows that the run did not
  // wait for them.
  EXPECT_LT(result.elapsed, Ms(9'000));
}

}  // namespace
}  // namespace hv::test
