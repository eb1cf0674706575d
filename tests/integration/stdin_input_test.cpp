// "-" as the value of `input` reads the JSON text from standard input, with every rule of the
// flag's own text applied to what was read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "cmd/root.hpp"
#include "support/harness.hpp"
#include "support/in_process_run.hpp"

namespace hv::test {
namespace {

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
    expectOutcome(withInput(server, c.args, c.input), 0, socketNotice(server) + c.out, c.err);
    const std::vector<Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], c.method, c.target, c.body);
  }
}

TEST(StdinInput, WhatWasReadFollowsTheRulesOfTheFlagsText) {
  ScriptedServer server;
  expectOutcome(withInput(server, {"wl-senders", "delete", "-i", "-"}, ""), 1, socketNotice(server),
                "Error: EOF\n");
  expectOutcome(withInput(server, {"settings", "edit", "-i", "-"}, "{not json"), 1,
                socketNotice(server), "Error: json format expected\n");
  expectOutcome(withInput(server, {"wl-authusers", "add", "-i", "-"},
                          R"([{"type": "domain", "value": "example.org"}])"),
                1, socketNotice(server), "Error: only the 'email' type allowed in the request\n");

  const RunResult empty = withInput(server, {"wl-senders", "add", "-i", "-"}, "");
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_TRUE(empty.err.ends_with(" input shouldn't be empty\n")) << escaped(empty.err);
  EXPECT_TRUE(server.requests().empty());
}

// Standard input that never ends (a terminal, a pipe its writer keeps open) is read as part of the
// run: an interruption ends the reading, and nothing is sent.
TEST(StdinInput, InterruptionEndsTheRead) {
  struct Case {
    std::vector<std::string> args;
    int signal;
  };
  const std::vector<Case> cases = {
      {{"settings", "edit", "-a", "bob", "-i", "-"}, SIGINT},
      {{"wl-senders", "add", "-i", "-"}, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    ScriptedServer server;
    int open[2];
    ASSERT_EQ(::pipe2(open, O_CLOEXEC), 0);
    RunOptions options = cliOptions(server, c.args);
    options.stdinFd = open[0];
    options.timeout = Ms(15'000);
    Process cli = Process::start(options);
    ::close(open[0]);
    // Its handler is in place once the root hook has run; the reading comes right after.
    ASSERT_TRUE(cli.waitUntilCatching(c.signal, Ms(10'000)));
    cli.signal(c.signal);
    expectOutcome(cli.wait(), 1, socketNotice(server) + "interrupting...\n",
                  "Error: read standard input: context canceled\n");
    ::close(open[1]);
    EXPECT_TRUE(server.requests().empty());
  }
}

// The run's deadline, counted from the root hook, ends the reading too. In-process, where the
// deadline is a parameter; standard input is a pipe nobody writes to.
TEST(StdinInput, RunDeadlineEndsTheRead) {
  ScriptedServer server;
  int open[2];
  ASSERT_EQ(::pipe2(open, O_CLOEXEC), 0);
  const int savedStdin = ::dup(STDIN_FILENO);
  ASSERT_GE(savedStdin, 0);
  ::dup2(open[0], STDIN_FILENO);
  const cmd::RunSettings settings{
      .deadline = Ms(300), .exchangeLimit = Ms(10'000), .startSignalWaiter = false};
  // Should the reading not end with the run, the input ends after a while instead, so the test
  // fails rather than hangs.
  std::atomic<bool> finished = false;
  std::jthread closer([&] {
    for (int waited = 0; waited < 500 && !finished; ++waited) std::this_thread::sleep_for(Ms(10));
    ::close(open[1]);
  });
  const auto [result, out, err, elapsed] =
      runInProcess(server.socketPath(), {"settings", "edit", "-i", "-"}, settings);
  finished = true;
  closer.join();
  ::dup2(savedStdin, STDIN_FILENO);
  ::close(savedStdin);
  ::close(open[0]);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "read standard input: context deadline exceeded");
  EXPECT_TEXT(out, socketNotice(server));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace hv::test
