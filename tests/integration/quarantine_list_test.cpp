// emails list, accounts list and settings list against a scripted service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

// The line that closes each email block in the text layout.
const std::string kDashes(110, '-');

// The second email has an empty list, an empty subject and a null header, so one answer covers
// both the filled and the bare form of each of these fields.
constexpr std::string_view kEmailsAnswer =
    R"({"items":[)"
    R"({"email_id":"a1","size_bytes":1234,"account_name":"bob",)"
    R"("recipients":["x@example.com","y@example.com"],"subject":"Hi <you> & me",)"
    R"("script_header":{"raw":"r","domain":"d","path":"/p"}},)"
    R"({"email_id":"b2","size_bytes":5,"account_name":"eve","recipients":[],"subject":"",)"
    R"("script_header":null}],"max_count":2})";

// Spaces and tabs at line ends are part of the layout. Each recipient is written with a space on
// both sides, which puts two spaces between neighbours and leaves only the tab for an empty list.
// The subject keeps < and & as they are, and script_header is not shown in this layout.
const std::string kEmailsText =
    "\n"
    "Email_ID\t a1 \n"
    "Size_Bytes\t 1234 \n"
    "Account_Name\t bob \n"
    "Recipients\t x@example.com  y@example.com \n"
    "Subject        \t Hi <you> & me\n"
    "\n" +
    kDashes +
    "\n"
    "Email_ID\t b2 \n"
    "Size_Bytes\t 5 \n"
    "Account_Name\t eve \n"
    "Recipients\t\n"
    "Subject        \t \n"
    "\n" +
    kDashes + "\nMax Count\t 2\n";

// max_count is 9 although two accounts are listed, so a count worked out from the items would be
// noticed.
constexpr std::string_view kAccountsAnswer =
    R"({"items":[{"name":"bob","limit_bytes":500,"used_bytes":0,"state":"active"},)"
    R"({"name":"alice","limit_bytes":2048,"used_bytes":1024,"state":"blocked"}],"max_count":9})";

constexpr std::string_view kAccountsHeader = "Name      \t LimitBytes\t UsedBytes\t State\t";
// The first three values are padded to ten characters before the space and tab that follow: bob
// gets seven spaces of padding and one more. The state is not padded.
constexpr std::string_view kBobLine = "bob        \t 500        \t 0          \t active \t";
constexpr std::string_view kAliceLine = "alice      \t 2048       \t 1024       \t blocked \t";

// Joins the expected table from whole lines, each put after a line break. With no lines the header
// is followed directly by the blank line and the count. maxCount is passed in separately because
// it does not depend on the number of lines.
std::string accountsText(const std::vector<std::string_view>& lines, int maxCount) {
  std::string text(kAccountsHeader);
  for (auto line : lines) text.append("\n").append(line);
  return text + "\n\nMax Count " + std::to_string(maxCount) + "\t \n";
}

// Without an account flag the request goes to root's emails and carries no query.
TEST(EmailsList, PrintsEveryEmailInBlocks) {
  ScriptedServer server({Reply::json(200, std::string(kEmailsAnswer))});
  auto result = runCli(server, {"emails", "list"});
  expectOutcome(result, 0, socketNotice(server) + kEmailsText, "");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  expectRequest(requests[0], "GET", "/quarantine/api/v1/accounts/root/emails", "");
  expectNoHeader(requests[0], "Content-Type");
}

TEST(EmailsList, PrintsIndentedJsonWithHtmlSafeEscapes) {
  ScriptedServer server({Reply::json(
      200, R"({"items":[{"email_id":"a1","size_bytes":7,"account_name":"bob","recipients":[],)"
           R"("subject":"<&>","script_header":null}],"max_count":1})")});
  auto result = runCli(server, {"emails", "list", "--json"});
  expectOutcome(result, 0,
                socketNotice(server) +
                    "{\n"
                    " \t\"items\": [\n"
                    " \t\t{\n"
                    " \t\t\t\"email_id\": \"a1\",\n"
                    " \t\t\t\"size_bytes\": 7,\n"
                    " \t\t\t\"account_name\": \"bob\",\n"
                    " \t\t\t\"recipients\": [],\n"
                    " \t\t\t\"subject\": \"\\u003c\\u0026\\u003e\",\n"
                    " \t\t\t\"script_header\": null\n"
                    " \t\t}\n"
                    " \t],\n"
                    " \t\"max_count\": 1\n"
                    " }\n",
                "");
}

// A listing larger than the blocks its records and texts are kept in: the list of records moves
// to larger blocks many times, the texts fill many blocks, one subject needs a block of its own,
// and lists of recipients of every length are gathered. Every email comes out as sent.
TEST(EmailsList, ListingLargerThanItsMemoryBlocks) {
  constexpr int kCount = 30000;
  // 3 << 20 is 3145728 bytes, all in one subject.
  const std::string hugeSubject(3 << 20, 'h');
  // The answer and both expected outputs grow side by side in the loop below, so a change to one
  // email's fields has to be made in all three.
  std::string answer = R"({"items":[)";
  std::string text;
  std::string json = "{\n \t\"items\": [\n";
  for (int i = 0; i < kCount; ++i) {
    const std::string id = "id" + std::to_string(i);
    // Names repeat after 97 emails, so equal texts turn up far apart in the listing.
    const std::string account = "account" + std::to_string(i % 97);
    // The huge subject falls in the middle, at email 15000, with ordinary emails before and after
    // it to show that neither side is disturbed.
    const std::string subject = i == kCount / 2 ? hugeSubject : "subject " + std::to_string(i * 7);
    std::vector<std::string> recipients;
    // Gives 0 to 3 recipients: email 7 has 7 % 4 = 3, namely r0@xid7, r1@xid7 and r2@xid7.
    for (int r = 0; r < i % 4; ++r) recipients.push_back("r" + std::to_string(r) + "@x" + id);
    const bool header = i % 3 != 0;

    answer += i > 0 ? "," : "";
    answer += R"({"email_id":")" + id + R"(","size_bytes":)" + std::to_string(i) +
              R"(,"account_name":")" + account + R"(","recipients":)";
    // Every fifth email sends null in place of its list, whatever was gathered above: email 15 has
    // three recipients prepared and sends none. Email 4 sends a real empty list, as 4 % 4 is 0 and
    // 4 % 5 is not.
    answer += i % 5 == 0 ? "null" : "[";
    text += "\nEmail_ID\t " + id + " \nSize_Bytes\t " + std::to_string(i) + " \nAccount_Name\t " +
            account + " \nRecipients\t";
    json += " \t\t{\n \t\t\t\"email_id\": \"" + id +
            "\",\n \t\t\t\"size_bytes\": " + std::to_string(i) + ",\n \t\t\t\"account_name\": \"" +
            account + "\",\n \t\t\t\"recipients\": ";
    // The text needs nothing more for null, since it looks there like an empty list; only the JSON
    // output tells the two apart.
    if (i % 5 == 0) {
      json += "null";
    } else {
      // An empty list stays on one line as [], complete already; the closing bracket on a line of
      // its own is added only after recipients.
      json += recipients.empty() ? "[]" : "[";
      for (std::size_t r = 0; r < recipients.size(); ++r) {
        answer += (r > 0 ? ",\"" : "\"") + recipients[r] + "\"";
        text += " " + recipients[r] + " ";
        // The first recipient follows the bracket on a new line and each later one follows a
        // comma, so no comma is left before the closing bracket.
        json += (r > 0 ? ",\n \t\t\t\t\"" : "\n \t\t\t\t\"") + recipients[r] + "\"";
      }
      if (!recipients.empty()) json += "\n \t\t\t]";
      answer += "]";
    }
    answer += R"(,"subject":")" + subject + R"(","script_header":)";
    // Emails whose number divides by 3 have a null header. The header reaches the JSON output
    // alone; the text gets no line for it.
    answer += header ? R"({"raw":"raw)" + id + R"(","domain":"d","path":"/p"}})" : "null}";
    text += "\nSubject        \t " + subject + "\n\n" + kDashes;
    json += ",\n \t\t\t\"subject\": \"" + subject + "\",\n \t\t\t\"script_header\": ";
    json += header ? "{\n \t\t\t\t\"raw\": \"raw" + id +
                         "\",\n \t\t\t\t\"domain\": \"d\",\n \t\t\t\t\"path\": \"/p\"\n \t\t\t}"
                   : "null";
    // The last email takes no comma.
    json += i + 1 < kCount ? "\n \t\t},\n" : "\n \t\t}\n";
  }
  answer += R"(],"max_count":30000})";
  text += "\nMax Count\t 30000\n";
  json += " \t],\n \t\"max_count\": 30000\n }\n";

  // Two runs ask the same server, so the answer is set as the default reply rather than as a
  // script of one.
  ScriptedServer server;
  server.setDefaultReply(Reply::json(200, answer));
  expectOutcome(runCli(server, {"emails", "list"}), 0, socketNotice(server) + text, "");
  expectOutcome(runCli(server, {"emails", "list", "--json"}), 0, socketNotice(server) + json, "");
}

// A null list and an empty one read the same as text, with no block and just the count, but --json
// keeps the difference between null and [].
TEST(EmailsList, EmptyListings) {
  struct Case {
    std::vector<std::string> args;
    std::string answer;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"emails", "list"}, R"({"items":[],"max_count":0})", "\nMax Count\t 0\n"},
      {{"emails", "list"}, R"({"items":null,"max_count":0})", "\nMax Count\t 0\n"},
      {{"emails", "list", "--json"},
       R"({"items":[],"max_count":0})",
       "{\n \t\"items\": [],\n \t\"max_count\": 0\n }\n"},
      {{"emails", "list", "--json"},
       R"({"items":null,"max_count":0})",
       "{\n \t\"items\": null,\n \t\"max_count\": 0\n }\n"},
  };
  for (const auto& c : cases) {
    // Each answer occurs in two cases, so the flag is added to tell them apart in a failure
    // message.
    SCOPED_TRACE(c.answer + (c.args.size() > 2 ? " --json" : ""));
    ScriptedServer server({Reply::json(200, c.answer)});
    expectOutcome(runCli(server, c.args), 0, socketNotice(server) + c.out, "");
  }
}

// The path stays at root whatever account is named, unlike in emails edit, where the name goes
// into the path.
TEST(EmailsList, AccountNameTravelsInTheQueryOnly) {
  struct Case {
    std::vector<std::string> args;
    std::string target;
  };
  // The name is form-encoded: a space becomes +, & becomes %26 and / becomes %2F. Extra words
  // after the command are ignored. An empty name counts as no name here and adds no query, while
  // emails edit refuses it.
  const std::vector<Case> cases = {
      {{"emails", "list", "--acc_name", "two words"},
       "/quarantine/api/v1/accounts/root/emails?account_name=two+words"},
      {{"emails", "ls", "-a", "b&o/b"},
       "/quarantine/api/v1/accounts/root/emails?account_name=b%26o%2Fb"},
      {{"emails", "list", "x", "y"}, "/quarantine/api/v1/accounts/root/emails"},
      {{"emails", "list", "--acc_name="}, "/quarantine/api/v1/accounts/root/emails"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ScriptedServer server({Reply::json(200, R"({"items":[],"max_count":0})")});
    expectOutcome(runCli(server, c.args), 0, socketNotice(server) + "\nMax Count\t 0\n", "");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], "GET", c.target, "");
  }
}

// accounts and settings share one request and one layout; the alias and a flag before the group
// word reach the same command.
TEST(AccountsList, EveryWayToReachItSendsTheSameRequest) {
  // Covers the group words accounts, settings and accs, and both list and ls.
  const std::vector<std::vector<std::string>> commandLines = {
      {"accounts", "list"},
      {"settings", "list"},
      {"accs", "list"},
      {"accs", "ls"},
      {"--help=false", "accounts", "list"},
      {"--help=false", "settings", "ls"},
  };
  for (const auto& args : commandLines) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    ScriptedServer server({Reply::json(200, std::string(kAccountsAnswer))});
    expectOutcome(runCli(server, args), 0,
                  socketNotice(server) + accountsText({kBobLine, kAliceLine}, 9), "");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], "GET", "/quarantine/api/v1/accounts", "");
    expectNoHeader(requests[0], "Content-Type");
  }
}

// The choice is made in the client after the full answer has arrived: the request names no
// account, and the count stays at the service's 9 even when one account or none is left.
TEST(AccountsList, AccountNameKeepsOnlyThatAccount) {
  {
    ScriptedServer server({Reply::json(200, std::string(kAccountsAnswer))});
    expectOutcome(runCli(server, {"accounts", "list", "-a", "alice"}), 0,
                  socketNotice(server) + accountsText({kAliceLine}, 9), "");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], "GET", "/quarantine/api/v1/accounts", "");
  }
  {
    ScriptedServer server({Reply::json(200, std::string(kAccountsAnswer))});
    expectOutcome(runCli(server, {"accs", "list", "--acc_name", "bob", "--json"}), 0,
                  socketNotice(server) +
                      "{\n"
                      " \t\"items\": [\n"
                      " \t\t{\n"
                      " \t\t\t\"name\": \"bob\",\n"
                      " \t\t\t\"limit_bytes\": 500,\n"
                      " \t\t\t\"used_bytes\": 0,\n"
                      " \t\t\t\"state\": \"active\"\n"
                      " \t\t}\n"
                      " \t],\n"
                      " \t\"max_count\": 9\n"
                      " }\n",
                  "");
  }
  {
    // An unknown account is no error; the header and the count are still printed and the exit code
    // is 0.
    ScriptedServer server({Reply::json(200, std::string(kAccountsAnswer))});
    expectOutcome(runCli(server, {"accounts", "list", "-a", "nobody"}), 0,
                  socketNotice(server) + accountsText({}, 9), "");
  }
}

// The reason phrase is taken from the answer, so "Busy Right Now" appears as sent, and the JSON
// error body of the first case is left out of the message. A status other than 200 ends the run in
// the same way with --json.
TEST(ListFailures, StatusOtherThan200QuotesTheStatusLine) {
  struct Case {
    std::vector<std::string> args;
    Reply reply;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"emails", "list"},
       Reply::json(500, R"({"error":"boom"})"),
       "Error: something went wrong: 500 Internal Server Error\n"},
      {{"accounts", "list"},
       Reply::status(404).body("no"),
       "Error: something went wrong: 404 Not Found\n"},
      {{"settings", "list", "--json"},
       Reply::status(503, "Busy Right Now"),
       "Error: something went wrong: 503 Busy Right Now\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScriptedServer server({c.reply});
    expectOutcome(runCli(server, c.args), 1, socketNotice(server), c.err);
  }
}

// The bodies fail in different ways: a wrong type for items, a connection closed in the middle of
// the body, an array where an object belongs, and no body at all. accounts and settings report
// under one shared prefix.
TEST(ListFailures, UnreadableAnswers) {
  struct Case {
    std::vector<std::string> args;
    Reply reply;
    std::string errPrefix;
  };
  const std::vector<Case> cases = {
      {{"emails", "list"},
       Reply::json(200, R"({"items":"many"})"),
       "Error: email list response body decode: "},
      {{"emails", "list"},
       Reply::json(200, R"({"items":[],"max_count":3})").closeMidBody(),
       "Error: email list response body decode: "},
      {{"accounts", "list"},
       Reply::json(200, R"([1,2])"),
       "Error: account (settings) list response body decode: "},
      {{"settings", "list"},
       Reply::json(200, ""),
       "Error: account (settings) list response body decode: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errPrefix);
    ScriptedServer server({c.reply});
    auto result = runCli(server, c.args);
    EXPECT_EQ(result.exitCode, 1);
    // Nothing follows the notice, so a listing is not begun before its answer has been decoded.
    EXPECT_TEXT(result.out, socketNotice(server));
    EXPECT_TRUE(result.err.starts_with(c.errPrefix)) << escaped(result.err);
    // The extra 1 stands for the final line break: the text must hold at least one character
    // besides the prefix and that break.
    EXPECT_GT(result.err.size(), c.errPrefix.size() + 1) << "no cause given";
  }
}

// Text after the first complete value does not matter in an answer, whereas the input of an edit
// command is refused when a second value follows.
TEST(ListFailures, OnlyTheFirstJsonValueIsRead) {
  ScriptedServer server({Reply::json(200, R"({"items":[],"max_count":4} trailing {)")});
  expectOutcome(runCli(server, {"emails", "list"}), 0, socketNotice(server) + "\nMax Count\t 4\n",
                "");
}

// Output is written as the rendering goes along, so what came before the failing item stays on
// standard output even though the run ends with exit code 1.
TEST(ListFailures, RenderingStopsAtAnAbsentItemAfterWhatCameBefore) {
  {
    // The first email lacks script_header and has null recipients, and both are accepted. The null
    // in second place is not: its label is already out when reading its identifier fails, so the
    // output ends right after "Email_ID\t " with no count.
    ScriptedServer server({Reply::json(
        200, R"({"items":[{"email_id":"a1","size_bytes":1,"account_name":"bob","recipients":null,)"
             R"("subject":"s"},null],"max_count":2})")});
    auto result = runCli(server, {"emails", "list"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TEXT(result.out, socketNotice(server) +
                                "\nEmail_ID\t a1 \nSize_Bytes\t 1 \nAccount_Name\t bob \n"
                                "Recipients\t\nSubject        \t s\n\n" +
                                kDashes + "\nEmail_ID\t ");
    EXPECT_TRUE(result.err.starts_with("Error: email list template execute: "))
        << escaped(result.err);
  }
  {
    ScriptedServer server({Reply::json(200, R"({"items":[null],"max_count":1})")});
    auto result = runCli(server, {"settings", "list"});
    EXPECT_EQ(result.exitCode, 1);
    // The line break that starts a row is written before the row's item is read, hence the single
    // one after the header.
    EXPECT_TEXT(result.out, socketNotice(server) + std::string(kAccountsHeader) + "\n");
    EXPECT_TRUE(result.err.starts_with("Error: account (settings) list emplate execute: "))
        << escaped(result.err);
  }
}

// The notice names the socket before any connection is tried, so it is printed even when nobody
// answers there.
TEST(ListFailures, ServiceUnreachable) {
  TempDir dir;
  const auto socket = makeDeadSocket(dir / "q.sock");
  auto result = run(cliOptions(socket.string(), {"emails", "list"}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TEXT(result.out, socketNotice(socket.string()));
  EXPECT_TRUE(result.err.starts_with("Error: email list request send: ")) << escaped(result.err);
}

// The socket notice is the first write, and its failure ends the run before the request.
TEST(ListOutput, FullDiskEndsTheRunBeforeItsRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string answer;
  };
  // Both commands in both layouts, since the failure has to come before the point where they
  // differ.
  const std::vector<Case> cases = {
      {{"emails", "list"}, std::string(kEmailsAnswer)},
      {{"emails", "list", "--json"}, std::string(kEmailsAnswer)},
      {{"accounts", "list"}, std::string(kAccountsAnswer)},
      {{"settings", "list", "--json"}, std::string(kAccountsAnswer)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 2 ? " --json" : ""));
    ScriptedServer server({Reply::json(200, c.answer)});
    RunOptions options = cliOptions(server, c.args);
    options.stdoutPath = "/dev/full";
    expectOutcome(run(options), 1, "", "Error: write /dev/stdout: no space left on device\n");
    // An answer was ready, so an empty record shows that the request was not made at all.
    EXPECT_TRUE(server.requests().empty());
  }
}

// A reader that stops early (a pager, head) ends the listing quietly: no error line.
TEST(ListOutput, ClosedPipeEndsQuietly) {
  std::string answer = R"({"items":[)";
  // The dashes alone take 110 bytes for each email, over 2 MB for 20000 of them. That is far more
  // than a pipe holds, so the program is still writing when head leaves.
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) answer += ",";
    answer += R"({"email_id":"id)" + std::to_string(i) +
              R"(","size_bytes":1,"account_name":"bob","recipients":["a@b"],"subject":"s"})";
  }
  answer += R"(],"max_count":20000})";
  ScriptedServer server;
  server.setDefaultReply(Reply::json(200, answer));
  // head takes the first line, which is the socket notice, and then exits. By the shell's usual
  // rule the exit code of a pipeline is that of its last command, so the 0 expected below is
  // head's; the quiet end shows in the empty error text.
  RunOptions options = shellOptions("'" HV_CLI_BINARY "' emails list | head -n 1");
  // The command is a shell line of its own, so the server's socket is handed over through the
  // environment.
  options.env["HV_CLI_QUARANTINE_SOCKET_ADDR"] = server.socketPath();
  expectOutcome(run(options), 0, socketNotice(server), "");
}

}  // namespace
}  // namespace hv::test
