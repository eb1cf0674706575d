// settings edit and emails edit against a scripted service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

// The answer to every successful settings edit here. It names bob even when the request was for
// root or a/b, so the printed table can only come from the answer, not from the input.
constexpr std::string_view kSavedBob =
    R"({"name":"bob","limit_bytes":500,"used_bytes":0,"state":"active"})";
constexpr std::string_view kBobText =
    "Name      \t LimitBytes\t UsedBytes\t State\t\n"
    "bob        \t 500        \t 0          \t active \t\n";

// The input is decoded into a full record and encoded again, so the body holds all four fields in
// a fixed order whatever the input left out.
TEST(SettingsEdit, SendsTheWholeRecordAndPrintsWhatTheServiceHolds) {
  struct Case {
    std::vector<std::string> args;
    std::string target;
    std::string body;
  };
  // Absent fields go out as 0 or an empty string, unknown ones such as "extra" are dropped, and
  // "null" counts as an empty object. The name is filled from the account flag, or root without
  // one, unless the input has its own. The slash in a/b is sent as %2F so that the name stays one
  // path segment.
  const std::vector<Case> cases = {
      {{"settings", "edit", "-a", "bob", "-i", R"({"limit_bytes":500,"state":"active"})"},
       "/quarantine/api/v1/accounts/bob/settings",
       R"({"name":"bob","limit_bytes":500,"used_bytes":0,"state":"active"})"},
      {{"settings", "edit", "--input", R"({"state":"blocked"})"},
       "/quarantine/api/v1/accounts/root/settings",
       R"({"name":"root","limit_bytes":0,"used_bytes":0,"state":"blocked"})"},
      {{"settings", "edit", "-a", "a/b", "-i", "null"},
       "/quarantine/api/v1/accounts/a%2Fb/settings",
       R"({"name":"a/b","limit_bytes":0,"used_bytes":0,"state":""})"},
      // A name in the input goes in the body; the path keeps the account flag.
      {{"settings", "edit", "-a", "bob", "-i", R"( {"name":"eve","used_bytes":7,"extra":1} )"},
       "/quarantine/api/v1/accounts/bob/settings",
       R"({"name":"eve","limit_bytes":0,"used_bytes":7,"state":""})"},
      // A flag before the group word reaches the same branch.
      {{"--help=false", "settings", "edit", "-i", "{}"},
       "/quarantine/api/v1/accounts/root/settings",
       R"({"name":"root","limit_bytes":0,"used_bytes":0,"state":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ScriptedServer server({Reply::json(200, std::string(kSavedBob))});
    expectOutcome(runCli(server, c.args), 0, socketNotice(server) + std::string(kBobText), "");
    auto requests = server.requests();
    // Must stop the test on failure, since the next lines index requests[0].
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], "PUT", c.target, c.body);
    expectNoHeader(requests[0], "Content-Type");
  }
}

// The same identifiers travel twice under different escaping: form encoding in the query, JSON
// escapes in the body.
TEST(EmailsEdit, SendsIdentifiersInQueryAndBodyAndSaysOkOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::string target;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{"emails", "edit", "-i", R"({"ids":["id2","id 1"],"operation":"release"})"},
       "/quarantine/api/v1/accounts/root/emails?ids=id2&ids=id+1&operation=release",
       R"({"ids":["id2","id 1"],"operation":"release"})"},
      {{"emails", "edit", "-a", "bob", "-i", R"({"operation":"delete"})"},
       "/quarantine/api/v1/accounts/bob/emails?operation=delete",
       R"({"ids":null,"operation":"delete"})"},
      {{"emails", "edit", "-i", R"({"ids":[]})"},
       "/quarantine/api/v1/accounts/root/emails?operation=",
       R"({"ids":[],"operation":""})"},
      {{"--help=false", "emails", "edit", "-i", R"({"ids":["a&b"],"operation":"x"})"},
       "/quarantine/api/v1/accounts/root/emails?ids=a%26b&operation=x",
       R"({"ids":["a\u0026b"],"operation":"x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ScriptedServer server({Reply::json(200, R"({"ignored":true})")});
    // The body of the answer is not shown, and OK goes to standard error, so standard output holds
    // the socket notice alone.
    expectOutcome(runCli(server, c.args), 0, socketNotice(server), "OK\n");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], "PUT", c.target, c.body);
    expectNoHeader(requests[0], "Content-Type");
  }
}

// Each case fails on the client's side, so the server has no reply prepared and must end with no
// recorded request.
TEST(Edit, RefusedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string errPrefix;
    // True when errPrefix is the whole error text; false when a cause follows it, whose wording is
    // left open.
    bool exact;
  };
  // The checks come in stages. An empty input satisfies the required flag but is not JSON, and two
  // values in a row are refused as well. "[1]" and -1 are valid JSON and fail only when decoded
  // into the record. The accounts "." and ".." fail last, while the request is built, as such path
  // segments would be resolved away and lead to another path.
  const std::vector<Case> cases = {
      {{"settings", "edit"}, "Error: required flag(s) \"input\" not set\n", true},
      {{"emails", "edit", "-i", "{}", "--acc_name="},
       "Error: account name shouldn't be empty\n",
       true},
      {{"settings", "edit", "-i", ""}, "Error: json format expected\n", true},
      {{"emails", "edit", "-i", "{} {}"}, "Error: json format expected\n", true},
      {{"settings", "edit", "-i", "[1]"}, "Error: settings edit unmarshal input: ", false},
      {{"settings", "edit", "-i", R"({"limit_bytes":-1})"},
       "Error: settings edit unmarshal input: ",
       false},
      {{"emails", "edit", "-i", "[]"}, "Error: emails edit template unmarshal input: ", false},
      {{"emails", "edit", "-i", R"({"operation":5})"},
       "Error: emails edit template unmarshal input: ",
       false},
      {{"settings", "edit", "-a", "..", "-i", "{}"}, "Error: settings edit request build: ", false},
      {{"emails", "edit", "-a", ".", "-i", "{}"}, "Error: emails edit request build: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errPrefix);
    ScriptedServer server;
    auto result = runCli(server, c.args);
    EXPECT_EQ(result.exitCode, 1);
    // The notice comes out even for a refused command line.
    EXPECT_TEXT(result.out, socketNotice(server));
    if (c.exact) {
      EXPECT_TEXT(result.err, c.errPrefix);
    } else {
      EXPECT_TRUE(result.err.starts_with(c.errPrefix)) << escaped(result.err);
    }
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST(Edit, Failures) {
  struct Case {
    std::vector<std::string> args;
    Reply reply;
    std::string err;
  };
  // The error quotes the status line with the server's own reason phrase, as in "Server Fell
  // Over"; the body "gone" does not appear.
  const std::vector<Case> cases = {
      {{"settings", "edit", "-i", "{}"},
       Reply::status(404).body("gone"),
       "Error: something went wrong: 404 Not Found\n"},
      {{"emails", "edit", "-i", "{}"},
       Reply::status(500, "Server Fell Over"),
       "Error: something went wrong: 500 Server Fell Over\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScriptedServer server({c.reply});
    expectOutcome(runCli(server, c.args), 1, socketNotice(server), c.err);
  }
}

TEST(SettingsEdit, UnreadableAnswerAndFullDisk) {
  {
    // A text where a number belongs makes the decoding fail after the request has been answered,
    // so exit code 1 here does not mean that nothing was sent.
    ScriptedServer server({Reply::json(200, R"({"limit_bytes":"lots"})")});
    auto result = runCli(server, {"settings", "edit", "-i", "{}"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TEXT(result.out, socketNotice(server));
    EXPECT_TRUE(result.err.starts_with("Error: settings edit response body decode: "))
        << escaped(result.err);
  }
  {
    ScriptedServer server({Reply::json(200, std::string(kSavedBob))});
    RunOptions options = cliOptions(server, {"settings", "edit", "-i", "{}"});
    // Every write to /dev/full fails with "no space left on device".
    options.stdoutPath = "/dev/full";
    // The socket notice fails first: nothing is changed by a run that could not tell its outcome.
    expectOutcome(run(options), 1, "", "Error: write /dev/stdout: no space left on device\n");
    EXPECT_TRUE(server.requests().empty());
  }
}

}  // namespace
}  // namespace hv::test
