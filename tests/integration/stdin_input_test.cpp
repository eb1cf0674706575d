// "-" as the value of `input` reads the JSON text from standard input, with every rule of the
// flag's own text applied to what was read.
#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace hv::test {
namespace {

std::string notice(const ScriptedServer& server) {
  return "using socket: " + server.socketPath() + "\n";
}

RunResult withInput(const ScriptedServer& server, std::vector<std::string> args,
                    std::string input) {
  RunOptions options = cliOptions(server, std::move(args));
  options.input = std::move(input);
  return run(options);
}

TEST(StdinInput, EveryInputFlagReadsStandardInput) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    Reply reply;
    std::string method, target, body, out, err;
  };
  const std::vector<Case> cases = {
      {{"settings", "edit", "-a", "bob", "-i", "-"},
       R"({"state": "blocked"})",
       Reply::json(200, R"({"name":"bob","limit_bytes":0,"used_bytes":0,"state":"blocked"})"),
       "PUT",
       "/quarantine/api/v1/accounts/bob/settings",
       R"({"name":"bob","limit_bytes":0,"used_bytes":0,"state":"blocked"})",
       "Name      \t LimitBytes\t UsedBytes\t State\t\nbob        \t 0          \t 0          \t "
       "blocked \t\n",
       ""},
      {{"emails", "edit", "--input=-"},
       "{\"ids\": [\"e1\", \"e2\"],\n \"operation\": \"release\"}\n",
       Reply::status(200),
       "PUT",
       "/quarantine/api/v1/accounts/root/emails?ids=e1&ids=e2&operation=release",
       R"({"ids":["e1","e2"],"operation":"release"})",
       "",
       "OK\n"},
      {{"wl-senders", "add", "-i", "-"},
       R"([{"type": "email", "value": "a@example.com"}])",
       Reply::status(200),
       "POST",
       "/quarantine/api/v1/whitelist/sender/add",
       R"([{"type":"email","value":"a@example.com"}])",
       "OK\n",
       ""},
      {{"wl-recipients", "delete", "-i-"},
       R"([{"type": "domain", "value": "example.org"}])",
       Reply::status(200),
       "POST",
       "/quarantine/api/v1/whitelist/recipient/remove",
       R"([{"type":"domain","value":"example.org"}])",
       "OK\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    ScriptedServer server({c.reply});
    expectOutcome(withInput(server, c.args, c.input), 0, notice(server) + c.out, c.err);
    const std::vector<Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], c.method, c.target, c.body);
  }
}

TEST(StdinInput, WhatWasReadFollowsTheRulesOfTheFlagsText) {
  ScriptedServer server;
  expectOutcome(withInput(server, {"wl-senders", "delete", "-i", "-"}, ""), 1, notice(server),
                "Error: EOF\n");
  expectOutcome(withInput(server, {"settings", "edit", "-i", "-"}, "{not json"), 1, notice(server),
                "Error: json format expected\n");
  expectOutcome(withInput(server, {"wl-authusers", "add", "-i", "-"},
                          R"([{"type": "domain", "value": "example.org"}])"),
                1, notice(server), "Error: only the 'email' type allowed in the request\n");

  const RunResult empty = withInput(server, {"wl-senders", "add", "-i", "-"}, "");
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_TRUE(empty.err.ends_with(" input shouldn't be empty\n")) << escaped(empty.err);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace hv::test
