// settings remove end to end: the request, the status rule, the streams, the path encoding, and
// how interruption and the exchange limit treat a request outside the run context.
#include <signal.h>

#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace hv::test {
namespace {

// Both words run the same command. The result goes to standard error, so standard output carries
// just the socket notice, and the reply's JSON body is not shown.
TEST(SettingsRemove, DeletesAndPrintsOkOnStandardError) {
  for (std::string word : {"remove", "rm"}) {
    ScriptedServer server({Reply::json(200, R"({"ignored":true})")});
    expectOutcome(runCli(server, {"settings", word, "bob"}), 0, socketNotice(server), "OK\n");
    const std::vector<Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Request& request = requests[0];
    expectRequest(request, "DELETE", "/quarantine/api/v1/accounts/bob/settings", "");
    EXPECT_EQ(request.header("Host"), "localhost");
    // The DELETE has no body, so it must announce neither a type nor a length.
    expectNoHeader(request, "Content-Type");
    expectNoHeader(request, "Content-Length");
  }
}

// Success is exactly 200: even 204 exits with 1, and 404 is an error here, unlike in emails show.
// The message repeats the status and the reason phrase as the service sent them, and leaves out
// the body "no such account".
TEST(SettingsRemove, AnyStatusButTwoHundredFails) {
  struct Case {
    Reply reply;
    std::string err;
  };
  const std::vector<Case> cases = {
      {Reply::status(404, "Not Found").body("no such account"),
       "Error: something went wrong: 404 Not Found\n"},
      {Reply::status(204, "No Content"), "Error: something went wrong: 204 No Content\n"},
      {Reply::status(500, "Totally Broken Today"),
       "Error: something went wrong: 500 Totally Broken Today\n"},
  };
  for (const Case& c : cases) {
    ScriptedServer server({c.reply});
    expectOutcome(runCli(server, {"settings", "remove", "bob"}), 1, socketNotice(server), c.err);
  }
}

TEST(SettingsRemove, AccountNameIsOnePathSegment) {
  struct Case {
    std::string name;
    std::string target;
  };
  // The percent sign is itself encoded, so "d%e" becomes d%25e and decodes back to the same name.
  // Bytes outside ASCII are encoded one by one: é is C3 A9 and gives %C3%A9. An empty name is sent
  // as an empty segment, hence the double slash.
  const std::vector<Case> cases = {
      {"a/b?c#d%e f", "/quarantine/api/v1/accounts/a%2Fb%3Fc%23d%25e%20f/settings"},
      {"Az09-._~$&+,:;=@", "/quarantine/api/v1/accounts/Az09-._~$&+,:;=@/settings"},
      {"", "/quarantine/api/v1/accounts//settings"},
      {"\xc3\xa9t\xc3\xa9", "/quarantine/api/v1/accounts/%C3%A9t%C3%A9/settings"},
  };
  for (const Case& c : cases) {
    ScriptedServer server({Reply::status(200)});
    expectOutcome(runCli(server, {"settings", "remove", c.name}), 0, socketNotice(server), "OK\n");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, c.target);
  }
}

// Either name would be resolved away as a path step and the DELETE would address another resource.
// The error must quote the name, and the server must see no request.
TEST(SettingsRemove, DotSegmentsAreRefusedBeforeSending) {
  for (std::string name : {".", ".."}) {
    ScriptedServer server;
    const RunResult result = runCli(server, {"settings", "remove", name});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.starts_with("Error: settings remove request send: ")) << result.err;
    EXPECT_NE(result.err.find("\"" + name + "\""), std::string::npos) << result.err;
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST(SettingsRemove, UnreachableSocketIsASendError) {
  TempDir dir = makeTempDir();
  // The path has to exist without being a socket: connecting to a regular file gives "connection
  // refused", whereas a missing path already fails at the earlier stat.
  const std::string file = dir / "plain-file";
  makeRegularFile(file);
  const RunResult result = run(cliOptions(file, {"settings", "remove", "bob"}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, socketNotice(file));
  EXPECT_EQ(result.err,
            "Error: settings remove request send: Delete "
            "\"http://localhost/quarantine/api/v1/accounts/bob/settings\": dial unix " +
                file + ": connect: connection refused\n");
}

TEST(SettingsRemove, InterruptionDoesNotAbandonTheRemoval) {
  // The delay keeps the request in flight when the signal comes; the command then still waits for
  // the 200 and exits with 0.
  ScriptedServer server({Reply::status(200).delayHeaders(Ms(800))});
  Process cli = Process::start(cliOptions(server, {"settings", "remove", "bob"}));
  ASSERT_TRUE(server.waitForRequests(1, Ms(5000)));
  cli.signal(SIGINT);
  expectOutcome(cli.wait(), 0, socketNotice(server) + "interrupting...\n", "OK\n");
}

TEST(SettingsRemove, SecondInterruptionEndsTheProcess) {
  // Eight seconds is under the ten-second exchange limit and over the five-second bound below, so
  // an early end can come from neither the limit nor the answer.
  ScriptedServer server({Reply::status(200).delayHeaders(Ms(8000))});
  Process cli = Process::start(cliOptions(server, {"settings", "remove", "bob"}));
  ASSERT_TRUE(server.waitForRequests(1, Ms(5000)));
  cli.signal(SIGINT);
  // Two SIGINTs pending at once would merge into one, so the first gets time to be handled.
  std::this_thread::sleep_for(Ms(100));
  cli.signal(SIGINT);
  const RunResult result = cli.wait();
  // The process must die from the signal itself, not exit with a code.
  EXPECT_EQ(result.signal, SIGINT) << result.describe();
  EXPECT_LT(result.elapsed, Ms(5000));
}

// The one real-time check of the ten-second exchange limit; finer timing is tested in-process.
TEST(SettingsRemove, ExchangeLimitEndsASilentService) {
  // The silence outlasts the upper bound below, so the run can end in time just by the client's
  // own limit.
  ScriptedServer server({Reply::silence(Ms(15'000))});
  const RunResult result = runCli(server, {"settings", "remove", "bob"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(
      result.err.starts_with("Error: settings remove request send: Delete "
                             "\"http://localhost/quarantine/api/v1/accounts/bob/settings\": "))
      << result.err;
  // The range leaves half a second below ten seconds for timer slack and three above for a slow
  // machine.
  EXPECT_GE(result.elapsed, Ms(9'500));
  EXPECT_LT(result.elapsed, Ms(13'000));
}

}  // namespace
}  // namespace hv::test
