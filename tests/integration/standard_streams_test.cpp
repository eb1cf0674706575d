// The standard streams as a supervisor, a pager or a script may leave them: closed at start, or a
// pipe nobody reads while SIGINT and SIGTERM come. A closed stream fails with its own error and
// the program never takes its number for a descriptor of its own; a run stuck on a full pipe is
// still ended by a signal, and "interrupting..." never lands inside an answer's output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support/harness.hpp"
#include "support/test_pipe.hpp"

namespace hv::test {
namespace {

constexpr Ms kSettle{10'000};  // for the child to reach the state a test waits for

// A listing large enough that its output is many times what a pipe holds.
std::string bigEmailList() {
  std::string answer = R"({"items":[)";
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) answer += ",";
    answer += R"({"email_id":"id)" + std::to_string(i) +
              R"(","size_bytes":1,"account_name":"bob","recipients":["a@b"],)"
              R"("subject":"a \"quoted\" subject, long enough to fill the pipe quickly"})";
  }
  return answer + R"(],"max_count":5000})";
}

struct ClosedCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<int> closed;
  int exitCode;
  std::string out;  // "<notice>" stands for the socket notice; unused when the stream is closed
  std::string err;  // the same
  std::size_t sent;
};

std::string withNotice(std::string text, const ScriptedServer& server) {
  if (text.starts_with("<notice>")) text.replace(0, 8, socketNotice(server));
  return text;
}

TEST(ClosedStandardStreams, FailWithTheirOwnErrorAndAreNeverTakenByTheProgram) {
  const std::string badFd = ": bad file descriptor\n";
  const std::vector<ClosedCase> cases = {
      {"edit reading a closed input",
       {"settings", "edit", "-a", "bob", "-i", "-"},
       {STDIN_FILENO},
       1,
       "<notice>",
       "Error: read standard input" + badFd,
       0},
      {"delete reading a closed input",
       {"wl-senders", "delete", "-i", "-"},
       {STDIN_FILENO},
       1,
       "<notice>",
       "Error: read standard input" + badFd,
       0},
      {"every stream closed", {"wl-recipients", "add", "-i", "-"}, {0, 1, 2}, 1, "", "", 0},
      // The socket notice fails first, and ends the run before its request.
      {"a listing to a closed output",
       {"emails", "list"},
       {STDOUT_FILENO},
       1,
       "",
       "Error: write /dev/stdout" + badFd,
       0},
      // The socket notice goes to standard error here, so the first write to the closed output
      // comes after the program has opened descriptors of its own.
      {"completion candidates to a closed output",
       {"__complete", "wl-senders", ""},
       {STDOUT_FILENO},
       1,
       "",
       "<notice>Error: write /dev/stdout" + badFd,
       0},
      {"an answer on a closed error stream",
       {"settings", "remove", "bob"},
       {STDERR_FILENO},
       0,
       "<notice>",
       "",
       1},
  };
  for (const ClosedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.setDefaultReply(Reply::json(200, R"({"items":[],"max_count":0})"));
    RunOptions options = cliOptions(server, c.args);
    options.closed = c.closed;
    const RunResult result = run(options);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.describe();
    const auto closed = [&](int fd) {
      return std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end();
    };
    if (!closed(STDOUT_FILENO)) {
      EXPECT_TEXT(result.out, withNotice(c.out, server));
    }
    if (!closed(STDERR_FILENO)) {
      EXPECT_TEXT(result.err, withNotice(c.err, server));
    }
    EXPECT_EQ(server.requests().size(), c.sent);
  }
}

struct EarlyCase {
  const char* name;
  std::vector<std::string> args;
  int blocked;  // the stream whose full pipe holds the run: STDOUT_FILENO or STDERR_FILENO
  int signal;
};

// Before the root hook has started the signal waiter, a signal ends the process at once, and a
// run that never gets there (help, flag errors) ends on it too.
TEST(SignalsOnABlockedStream, BeforeTheWaiterStartsTheFirstEndsTheRunAndNothingIsSent) {
  const std::vector<EarlyCase> cases = {
      {"socket notice", {"settings", "remove", "victim"}, STDOUT_FILENO, SIGTERM},
      {"help", {"settings", "remove", "--help"}, STDOUT_FILENO, SIGINT},
      {"flag error", {"settings", "remove", "--bogus"}, STDERR_FILENO, SIGTERM},
  };
  for (const EarlyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.setDefaultReply(Reply::status(200));
    TestPipe full;
    full.fill();
    RunOptions options = cliOptions(server, c.args);
    (c.blocked == STDOUT_FILENO ? options.stdoutFd : options.stderrFd) = full.write;
    options.timeout = Ms(15'000);
    options.failOnTimeout = false;
    Process cli = Process::start(options);
    ASSERT_TRUE(cli.waitUntilSleeping(kSettle));
    cli.signal(c.signal);
    const RunResult result = cli.wait();
    EXPECT_EQ(result.signal, c.signal) << result.describe();
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(server.requests().empty());
  }
}

// Blocked in a write to a pipe nobody reads, the listing takes a first signal and goes on waiting;
// a second one ends it, as it would end any program.
TEST(SignalsOnABlockedStream, SecondSignalEndsARunStuckOnItsOutput) {
  ScriptedServer server({Reply::json(200, bigEmailList())});
  TestPipe unread;
  RunOptions options = cliOptions(server, {"emails", "list", "--json"});
  options.stdoutFd = unread.write;
  options.timeout = Ms(15'000);
  options.failOnTimeout = false;
  Process cli = Process::start(options);
  unread.closeWrite();
  // Into its output, and asleep: blocked in a write.
  ASSERT_TRUE(unread.waitUntilHalfFull(kSettle));
  ASSERT_TRUE(cli.waitUntilSleeping(kSettle));
  // SIGINT first: were both pending at once, the lower number would still come first.
  cli.signal(SIGINT);
  cli.signal(SIGTERM);
  const RunResult result = cli.wait();
  EXPECT_EQ(result.signal, SIGTERM) << result.describe();
  EXPECT_FALSE(result.timedOut);
}

// The answer had fully arrived when the signal came, so the run ends well; the notice follows
// the output it would otherwise have split.
TEST(SignalsOnABlockedStream, NoticeComesAfterTheOutputItArrivedDuring) {
  for (const bool json : {true, false}) {
    SCOPED_TRACE(json ? "json" : "text");
    std::vector<std::string> args = {"emails", "list"};
    if (json) args.push_back("--json");
    ScriptedServer server;
    server.setDefaultReply(Reply::json(200, bigEmailList()));
    const RunResult sound = runCli(server, args);
    ASSERT_EQ(sound.exitCode, 0) << sound.describe();

    TestPipe slow;
    RunOptions options = cliOptions(server, args);
    options.stdoutFd = slow.write;
    Process cli = Process::start(options);
    slow.closeWrite();
    ASSERT_TRUE(slow.waitUntilHalfFull(kSettle));
    ASSERT_TRUE(cli.waitUntilSleeping(kSettle));
    cli.signal(SIGINT);
    const std::string out = slow.drain();
    const RunResult result = cli.wait();
    EXPECT_EQ(result.exitCode, 0) << result.describe();
    EXPECT_TEXT(result.err, "");
    EXPECT_TRUE(out == sound.out + "interrupting...\n")
        << "output of " << out.size() << " bytes, the notice at "
        << static_cast<long>(out.find("interrupting...")) << " of " << sound.out.size();
  }
}

}  // namespace
}  // namespace hv::test
