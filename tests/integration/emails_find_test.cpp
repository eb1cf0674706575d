// emails find against a scripted service: one listing, then the details of what the listing
// filters left, pipelined on one connection, in every output form; answers out of shape, an email
// gone meanwhile, a connection cut half-way, and values refused before anything is sent.
#include <gtest/gtest.h>

#include <ctime>

#include <csignal>

#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

constexpr std::string_view kList = "/quarantine/api/v1/accounts/root/emails";

struct Email {
  std::string id, account, recipient, subject, sender;
  std::uint64_t size, received;
};

const std::vector<Email> kEmails = {
    {"E1", "acme", "ceo@acme.example", "Invoice\tdue", "x@spam.example", 100, 1796119200},
    {"E2", "acme", "ops@acme.example", "hello", "y@ham.example", 2048, 1796122800},
    {"E3", "globex", "ceo@acme.example", "INVOICE 2", "z@spam.example", 5000, 1796126400},
};

std::string summary(const Email& e) {
  return R"({"email_id":")" + e.id + R"(","size_bytes":)" + std::to_string(e.size) +
         R"(,"account_name":")" + e.account + R"(","recipients":[")" + e.recipient +
         R"("],"subject":")" + (e.subject == "Invoice\tdue" ? "Invoice\\tdue" : e.subject) + "\"";
}

std::string listing() {
  std::string body = R"({"items":[)";
  for (std::size_t i = 0; i < kEmails.size(); ++i)
    body += (i ? "," : "") + summary(kEmails[i]) + "}";
  return body + R"(],"max_count":3})";
}

Reply detail(const Email& e) {
  return Reply::json(200, summary(e) + R"(,"sender":")" + e.sender + R"(","received_date":)" +
                              std::to_string(e.received) + R"(,"header":null,"body":"text"})");
}

std::string detailTarget(const Email& e) {
  return "/quarantine/api/v1/accounts/" + e.account + "/emails/" + e.id;
}

TEST(EmailsFind, PrintsEachFormFromOneListingAndTheDetailsItNeeds) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> details;  // which emails' details are asked for, in order
    std::string out;
  };
  const std::string header = "ID\tRECEIVED\tSIZE\tACCOUNT\tSENDER\tRECIPIENTS\tSUBJECT\n";
  const std::vector<Case> cases = {
      {{},
       {0, 1, 2},
       header +
           "E1\t2026-12-01T10:00:00Z\t100\tacme\tx@spam.example\tceo@acme."
           "example\tInvoice\\tdue\n" +
           "E2\t2026-12-01T11:00:00Z\t2048\tacme\ty@ham.example\tops@acme.example\thello\n" +
           "E3\t2026-12-01T12:00:00Z\t5000\tglobex\tz@spam.example\tceo@acme.example\tINVOICE 2\n"},
      // List-only filters need no detail for ids or a count.
      {{"--recipient", "CEO@acme.example", "-q"}, {}, "E1\nE3\n"},
      {{"--subject", "invoice", "--larger-than", "1K", "-c"}, {}, "1\n"},
      {{"--smaller-than", "2K", "--count"}, {}, "1\n"},
      // A sender filter asks for the details of what the listing left only.
      {{"--sender", "@spam.example", "--subject", "INVOICE", "--ids"}, {0, 2}, "E1\nE3\n"},
      {{"--newer-than", "2026-12-01T10:30:00Z", "--older-than", "2026-12-01T11:30:00+00:00", "-q"},
       {0, 1, 2},
       "E2\n"},
      {{"--sender", "*@ham.*", "--json"},
       {0, 1, 2},
       R"({"id":"E2","account_name":"acme","size_bytes":2048,"recipients":["ops@acme.example"],)"
       R"("subject":"hello","sender":"y@ham.example","received_date":"2026-12-01T11:00:00Z"})"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    ScriptedServer server({Reply::json(200, listing())});
    for (int i : c.details) server.push(detail(kEmails[i]));
    std::vector<std::string> args{"emails", "find"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectOutcome(runCli(server, args), 0, c.out, socketNotice(server));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1 + c.details.size());
    expectRequest(requests[0], "GET", kList);
    for (std::size_t i = 0; i < c.details.size(); ++i) {
      expectRequest(requests[1 + i], "GET", detailTarget(kEmails[c.details[i]]));
      // Every detail on one connection of its own, after the listing's.
      EXPECT_EQ(requests[1 + i].connection, requests[1].connection);
    }
  }
  // The account goes in the listing's query, as for emails list.
  ScriptedServer server({Reply::json(200, R"({"items":[],"max_count":0})")});
  expectOutcome(runCli(server, {"emails", "find", "-a", "a&b", "-c"}), 0, "0\n",
                socketNotice(server));
  expectRequest(server.requests().at(0), "GET", std::string(kList) + "?account_name=a%26b");
}

TEST(EmailsFind, AnEmailGoneMeanwhileIsSkippedAndOtherFailuresEndTheRun) {
  {
    ScriptedServer server({Reply::json(200, listing()), detail(kEmails[0]),
                           Reply::status(404).body("no such email: E2"), detail(kEmails[2])});
    expectOutcome(runCli(server, {"emails", "find", "--sender", "*", "-q"}), 0, "E1\nE3\n",
                  socketNotice(server) + "not in the quarantine any more, skipped: E2\n");
  }
  struct Case {
    std::string name;
    Reply second;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a failure status", Reply::status(500),
       "Error: emails find request send: something went wrong: 500 Internal Server Error\n"},
      {"an answer out of shape", Reply::raw("HTP/1.1 200 OK\r\n\r\n"),
       "Error: emails find request send: Get "
       "\"http://localhost/quarantine/api/v1/accounts/acme/emails/E2\": malformed HTTP "
       "version \"HTP/1.1\"\n"},
      {"a body cut off", Reply::json(200, R"({"sender":"y@ham.example"})").closeMidBody(),
       "Error: emails find request send: Get "
       "\"http://localhost/quarantine/api/v1/accounts/acme/emails/E2\": unexpected EOF\n"},
      {"a body that is no JSON", Reply::json(200, "<html>"),
       "Error: emails find response body decode: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({Reply::json(200, listing()), detail(kEmails[0]), c.second});
    server.setDefaultReply(detail(kEmails[2]));
    const RunResult result = runCli(server, {"emails", "find", "--sender", "*", "-q"});
    EXPECT_EQ(result.exitCode, 1);
    // What was found before the failure is printed; nothing after it.
    EXPECT_EQ(result.out, "E1\n");
    EXPECT_EQ(result.err.rfind(socketNotice(server) + c.err, 0), 0u) << result.err;
  }
}

TEST(EmailsFind, AConnectionClosedAfterAnAnswerIsReplacedAndTheRestAskedAgain) {
  ScriptedServer server({Reply::json(200, listing()), detail(kEmails[0]).connectionClose(),
                         detail(kEmails[1]), detail(kEmails[2])});
  const RunResult result = runCli(server, {"emails", "find", "--sender", "y@ham.example", "-q"});
  expectOutcome(result, 0, "E2\n", socketNotice(server));
  // E2 and E3 were asked again on the new connection.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests.back().target, detailTarget(kEmails[2]));
  EXPECT_NE(requests.back().connection, requests[1].connection);
}

TEST(EmailsFind, ActsOnTheSelectionByAccount) {
  {
    ScriptedServer server({Reply::json(200, listing())});
    expectOutcome(
        runCli(server, {"emails", "find", "--subject", "invoice", "--delete", "--dry-run"}), 0,
        "PUT http://localhost/quarantine/api/v1/accounts/acme/emails "
        R"({"ids":["E1"],"operation":"delete"})"
        "\n"
        "PUT http://localhost/quarantine/api/v1/accounts/globex/emails "
        R"({"ids":["E3"],"operation":"delete"})"
        "\n",
        socketNotice(server));
    EXPECT_EQ(server.requests().size(), 1u);
  }
  ScriptedServer server({Reply::json(200, listing())});
  server.setDefaultReply(Reply::status(200));
  expectOutcome(runCli(server, {"emails", "find", "--recipient", "@acme.example", "--release"}), 0,
                "",
                socketNotice(server) + "released 2 emails of acme in 1 request\n" +
                    "released 1 email of globex in 1 request\n");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  expectRequest(requests[1], "PUT",
                "/quarantine/api/v1/accounts/acme/emails?ids=E1&ids=E2&operation=release",
                R"({"ids":["E1","E2"],"operation":"release"})");
  expectRequest(requests[2], "PUT",
                "/quarantine/api/v1/accounts/globex/emails?ids=E3&operation=release",
                R"({"ids":["E3"],"operation":"release"})");
}

// On a terminal each field is shown by its kind and every line is cut to the terminal's width; a
// subject cannot move the cursor or add a line.
TEST(EmailsFind, ATerminalGetsFieldsShownByKindAndLinesCutToItsWidth) {
  std::string item = R"({"email_id":"E\u202e9","size_bytes":1,"account_name":"acme",)"
                     R"("recipients":["a@acme.example"],"subject":"\u001b[2J\nnext)" +
                     std::string(100, 'x') + "\"";
  ScriptedServer server(
      {Reply::json(200, R"({"items":[)" + item + R"(}],"max_count":1})"),
       Reply::json(200, item + R"(,"sender":"x@spam.example","received_date":0})")});
  RunOptions options = cliOptions(server, {"emails", "find"});
  options.stdoutTerminal = true;
  const RunResult result = run(options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < result.out.size(); ++lines) {
    const std::size_t end = result.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << result.out;
    const std::string line = result.out.substr(at, end - at);
    EXPECT_LE(line.size(), 80u) << line;
    if (lines == 1) {
      // Fixed columns; received at 0, so its age is in years. The C locale marks a cut "...".
      const std::string years = std::to_string(std::time(nullptr) / (365 * 86400)) + "y";
      const std::string expected = R"("E\u202e9")" + std::string(8, ' ') +
                                   std::string(4 - years.size(), ' ') + years +
                                   "     1  acme        x@spam.example          \\x1b[2J\\nne...";
      EXPECT_EQ(line, expected);
    }
    at = end + 1;
  }
  EXPECT_EQ(lines, 2u);
}

TEST(EmailsFind, RefusesBadValuesBeforeSendingAnything) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--sender", "bob"},
       "Error: --sender takes an address (user@example.com), a domain (@example.com) or a "
       "pattern with * (*@*.example.com), not \"bob\"\n"},
      {{"--recipient="}, "Error: --recipient takes an address"},
      {{"--older-than", "30y"}, "Error: --older-than takes an age (30d, 12h, 90m) or a date-time"},
      {{"--smaller-than", "1T"}, "Error: --smaller-than takes a size in bytes"},
      {{"-q", "-c"}, "Error: -q/--ids, -c/--count and --json are different outputs"},
      {{"--release", "--delete"}, "Error: --release and --delete: give one of them\n"},
      {{"--release", "--json"}, "Error: --release and --delete print no list"},
      {{"--dry-run"}, "Error: --dry-run goes with --release or --delete\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScriptedServer server;
    std::vector<std::string> args{"emails", "find"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = runCli(server, args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // Refused before the socket is even looked at: no notice either.
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    EXPECT_TRUE(server.requests().empty());
  }
}

// Ctrl-C while details are on their way: the run ends at once.
TEST(EmailsFind, InterruptionEndsTheRun) {
  ScriptedServer server({Reply::json(200, listing()), detail(kEmails[0]).delayHeaders(Ms(10'000))});
  Process process = Process::start(cliOptions(server, {"emails", "find", "--sender", "*", "-q"}));
  ASSERT_TRUE(server.waitForRequests(2, Ms(10'000)));
  process.signal(SIGINT);
  const RunResult result = process.wait();
  EXPECT_LT(result.elapsed, Ms(9'000));
  expectOutcome(result, 1, "",
                socketNotice(server) + "interrupting...\n" +
                    "Error: emails find request send: Get "
                    "\"http://localhost/quarantine/api/v1/accounts/acme/emails/E1\": "
                    "context canceled\n");
}

}  // namespace
}  // namespace hv::test
