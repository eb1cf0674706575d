// emails show against a scripted service.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

// Reply shared by several tests, built so that similar sources can be told apart: the top-level
// subject is "summary" while the header's Subject holds two other values, and the text form must
// take the first of those. To is present but empty, and headers such as Received are absent.
constexpr std::string_view kDetail =
    R"({"email_id":"abc123","size_bytes":2048,"account_name":"root",)"
    R"("recipients":["to@example.com","cc@example.com"],"subject":"summary","script_header":null,)"
    R"("sender":"from@example.com","received_date":1700000000,)"
    R"("header":{"Subject":["Hello <world> & co","second"],"To":[],)"
    R"("From":["A <a@example.com>","B"],"Date":["Mon, 1 Jan 2024"],"Content-Type":["text/plain"]},)"
    R"("body":"line one\nline two"})";

// The exact bytes the text form prints for kDetail. A header with several values shows its first,
// so From drops "B"; an empty list and an absent header both print []. Each recipient has a space
// on both sides, which gives two spaces after the label and one before the line end. The
// characters <, > and & stay as they are, unlike in the JSON form.
constexpr std::string_view kDetailText =
    "EmailID: abc123\n"
    "SizeBytes: 2048\n"
    "AccountName: root\n"
    "Sender: from@example.com\n"
    "Recipients:  to@example.com  cc@example.com \n"
    "ReceivedDate: 1700000000\n"
    "Subject: Hello <world> & co\n"
    "\n"
    "Content-Transfer-Encoding: []\n"
    "Content-Type: text/plain\n"
    "Date: Mon, 1 Jan 2024\n"
    "From: A <a@example.com>\n"
    "MIME-Version: []\n"
    "Received: []\n"
    "To: []\n"
    "\n"
    "X-Halvane-Filter-Action: []\n"
    "X-Halvane-Filter-Info: []\n"
    "X-Halvane-Filter-Score: []\n"
    "X-Mimeole: []\n"
    "X-Msmail-Priority: []\n"
    "X-Priority: []\n"
    "X-Failed-Recipients: []\n"
    "\n"
    "Body: line one\n"
    "line two\n"
    "\n";

TEST(EmailsShow, PrintsTheEmailByItsLayout) {
  ScriptedServer server({Reply::json(200, std::string(kDetail))});
  expectOutcome(runCli(server, {"emails", "show", "abc123"}), 0,
                socketNotice(server) + std::string(kDetailText), "");
  auto requests = server.requests();
  // An assertion, not an expectation: requests[0] below would be out of range if nothing had
  // arrived.
  ASSERT_EQ(requests.size(), 1u);
  // No account was given on the command line, so the path names root.
  expectRequest(requests[0], "GET", "/quarantine/api/v1/accounts/root/emails/abc123", "");
  expectNoHeader(requests[0], "Content-Type");
}

// The reply lacks email_id, size_bytes, account_name, recipients and subject, and the JSON form
// leaves those keys out. Inside header it does the opposite and writes a fixed set of names, null
// where the reply had none and [] where To came empty, a difference the text form does not show.
TEST(EmailsShow, PrintsJsonEvenWithoutTheFieldsTheLayoutNeeds) {
  ScriptedServer server(
      {Reply::json(200, R"({"sender":"s<x>","received_date":3,"header":{"To":[]},"body":"b&"})")});
  expectOutcome(runCli(server, {"emails", "show", "--json", "e1"}), 0,
                socketNotice(server) +
                    "{\n"
                    " \t\"sender\": \"s\\u003cx\\u003e\",\n"
                    " \t\"received_date\": 3,\n"
                    " \t\"header\": {\n"
                    " \t\t\"Auto-Submitted\": null,\n"
                    " \t\t\"Content-Type\": null,\n"
                    " \t\t\"Content-Transfer-Encoding\": null,\n"
                    " \t\t\"Date\": null,\n"
                    " \t\t\"From\": null,\n"
                    " \t\t\"Message-Id\": null,\n"
                    " \t\t\"Mime-Version\": null,\n"
                    " \t\t\"Received\": null,\n"
                    " \t\t\"References\": null,\n"
                    " \t\t\"Subject\": null,\n"
                    " \t\t\"To\": [],\n"
                    " \t\t\"X-Failed-Recipients\": null,\n"
                    " \t\t\"X-Halvane-Filter-Action\": null,\n"
                    " \t\t\"X-Halvane-Filter-Info\": null,\n"
                    " \t\t\"X-Halvane-Filter-Score\": null,\n"
                    " \t\t\"X-Mimeole\": null,\n"
                    " \t\t\"X-Msmail-Priority\": null,\n"
                    " \t\t\"X-Priority\": null\n"
                    " \t},\n"
                    " \t\"body\": \"b\\u0026\"\n"
                    " }\n",
                "");
}

// Characters that would end or split a segment are percent-encoded: "a/b c" goes out as a%2Fb%20c.
// Those allowed inside a segment, @ and $&+,:;= here, go out unchanged. "..x" is accepted because
// the refusal is for a segment that is exactly "." or "..", not for leading dots.
TEST(EmailsShow, AccountAndIdentifierAreEachOnePathSegment) {
  struct Case {
    std::vector<std::string> args;
    std::string target;
  };
  const std::vector<Case> cases = {
      {{"emails", "show", "a/b c"}, "/quarantine/api/v1/accounts/root/emails/a%2Fb%20c"},
      {{"emails", "show", "-a", "bob@example.com", "x?y"},
       "/quarantine/api/v1/accounts/bob@example.com/emails/x%3Fy"},
      {{"emails", "show", "--acc_name", "..x", "$&+,:;="},
       "/quarantine/api/v1/accounts/..x/emails/$&+,:;="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ScriptedServer server({Reply::json(200, std::string(kDetail))});
    // The printed AccountName comes from the reply, so it stays root whichever account was asked
    // for.
    expectOutcome(runCli(server, c.args), 0, socketNotice(server) + std::string(kDetailText), "");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], "GET", c.target, "");
  }
}

// A 404 exits with 0 and its message has no "Error:" prefix. The identifier is quoted with its
// quotes and tab escaped, which keeps the message on one line.
TEST(EmailsShow, NotFoundIsANoticeNotAnError) {
  ScriptedServer server({Reply::json(404, R"({"error":"not found"})")});
  expectOutcome(runCli(server, {"emails", "show", "no \"such\"\tid"}), 0, socketNotice(server),
                "the requested email id = \"no \\\"such\\\"\\tid\" is not found\n");
}

// Unlike 404, these statuses exit with 1. The message carries just the number: neither the JSON
// error body nor the reason phrase "Go Away" is shown.
TEST(EmailsShow, Failures) {
  struct Case {
    std::vector<std::string> args;
    Reply reply;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"emails", "show", "e1"},
       Reply::json(500, R"({"error":"x"})"),
       "Error: email show: something went wrong: status code 500\n"},
      {{"emails", "show", "e1"},
       Reply::status(403, "Go Away"),
       "Error: email show: something went wrong: status code 403\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScriptedServer server({c.reply});
    expectOutcome(runCli(server, c.args), 1, socketNotice(server), c.err);
  }
}

TEST(EmailsShow, RefusedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string errPrefix;
  };
  // An account given as empty is refused, while leaving the option out means root. A segment of
  // "." or ".." would vanish when the URL is normalized and so name another resource: emails/..
  // under root comes down to root itself.
  const std::vector<Case> cases = {
      {{"emails", "show", "--acc_name=", "e1"}, "Error: show account name shouldn't be empty\n"},
      {{"emails", "show", "."}, "Error: emails show request build: "},
      {{"emails", "show", ".."}, "Error: emails show request build: "},
      {{"emails", "show", "-a", "..", "e1"}, "Error: emails show request build: "},
      {{"emails", "show", "-a", ".", "e1"}, "Error: emails show request build: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errPrefix);
    // No reply is scripted because no request may arrive. The socket notice is still expected,
    // since it is written before the request is built.
    ScriptedServer server;
    auto result = runCli(server, c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TEXT(result.out, socketNotice(server));
    EXPECT_TRUE(result.err.starts_with(c.errPrefix)) << escaped(result.err);
    EXPECT_TRUE(server.requests().empty());
  }
}

// The body has to be a string, so the number 5 fails decoding. Decoding comes before any printing,
// which is why standard output holds nothing but the notice.
TEST(EmailsShow, UnreadableAnswer) {
  ScriptedServer server({Reply::json(200, R"({"body":5})")});
  auto result = runCli(server, {"emails", "show", "e1"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TEXT(result.out, socketNotice(server));
  EXPECT_TRUE(result.err.starts_with("Error: emails show request decode: ")) << escaped(result.err);
}

// An empty Subject list is an error, although an empty To prints []. Text is written as it is
// rendered, so the rows before the failure, and the label itself, are already on standard output
// and stay there.
TEST(EmailsShow, RenderingStopsAfterSubjectLabelWithoutSubject) {
  ScriptedServer server(
      {Reply::json(200, R"({"email_id":"e1","size_bytes":1,"account_name":"a","recipients":["r"],)"
                        R"("sender":"s","received_date":2,"header":{"Subject":[]},"body":"b"})")});
  auto result = runCli(server, {"emails", "show", "e1"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TEXT(result.out, socketNotice(server) +
                              "EmailID: e1\nSizeBytes: 1\nAccountName: a\nSender: s\n"
                              "Recipients:  r \nReceivedDate: 2\nSubject: ");
  EXPECT_TRUE(result.err.starts_with("Error: emails show template execute: "))
      << escaped(result.err);
}

// The socket notice is the first write, and its failure ends the run before the request.
TEST(EmailsShow, FullDiskEndsTheRunBeforeItsRequest) {
  // The notice comes first in both output forms, so both must fail alike.
  for (bool json : {false, true}) {
    ScriptedServer server({Reply::json(200, std::string(kDetail))});
    std::vector<std::string> args = {"emails", "show", "abc123"};
    if (json) args.push_back("--json");
    RunOptions options = cliOptions(server, args);
    // On Linux /dev/full can be opened, but writes to it fail with "no space left on device".
    options.stdoutPath = "/dev/full";
    expectOutcome(run(options), 1, "", "Error: write /dev/stdout: no space left on device\n");
    EXPECT_TRUE(server.requests().empty());
  }
}

// The request is not bound to the run: an interruption is announced and the answer still shown.
TEST(EmailsShow, InterruptionLetsTheAnswerArrive) {
  // The delay holds the answer back long enough for the signal to arrive while the command is
  // waiting for it.
  ScriptedServer server({Reply::json(200, std::string(kDetail)).delayHeaders(Ms(500))});
  Process process = Process::start(cliOptions(server, {"emails", "show", "abc123"}));
  // Signalling before the request is seen could interrupt the start of the program instead of the
  // exchange.
  ASSERT_TRUE(server.waitForRequests(1, Ms(10'000)));
  process.signal(SIGINT);
  expectOutcome(process.wait(), 0,
                socketNotice(server) + "interrupting...\n" + std::string(kDetailText), "");
}

}  // namespace
}  // namespace hv::test
