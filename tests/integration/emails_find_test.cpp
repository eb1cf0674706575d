// emails find against a scripted service: one listing, then the details of what the listing
// filters left, pipelined on one connection, in every output form; answers out of shape, an email
// gone meanwhile, a connection cut half-way, and values refused before anything is sent.
#include <gtest/gtest.h>

#include <ctime>

#include <csignal>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

// Listings are asked of the account root, whichever account is meant; a chosen account is added as
// a query parameter.
constexpr std::string_view kList = "/quarantine/api/v1/accounts/root/emails";

// The order of the fields matters: the tables below fill them by position. One recipient is enough
// here, and the builders wrap it in a JSON list.
struct Email {
  std::string id, account, recipient, subject, sender;
  std::uint64_t size, received;
};

// The values are chosen so that the filters pick different subsets: E1 and E3 share the recipient,
// a spam sender and the word "invoice" in different case, E2 stands apart, and E3 is in another
// account. The emails were received one hour apart, at 10:00, 11:00 and 12:00 UTC on 2026-12-01.
const std::vector<Email> kEmails = {
    {"E1", "acme", "ceo@acme.example", "Invoice\tdue", "x@spam.example", 100, 1796119200},
    {"E2", "acme", "ops@acme.example", "hello", "y@ham.example", 2048, 1796122800},
    {"E3", "globex", "ceo@acme.example", "INVOICE 2", "z@spam.example", 5000, 1796126400},
};

// Leaves the JSON object open, without the closing brace, so that a listing can close it at once
// and a detail answer can add its own fields first.
std::string summary(const Email& e) {
  // Only the subject with the tab is escaped, by comparing it with that one text. Everything else
  // is pasted in raw, so a new email with a quote, a backslash or a control character needs its
  // own handling here.
  return R"({"email_id":")" + e.id + R"(","size_bytes":)" + std::to_string(e.size) +
         R"(,"account_name":")" + e.account + R"(","recipients":[")" + e.recipient +
         R"("],"subject":")" + (e.subject == "Invoice\tdue" ? "Invoice\\tdue" : e.subject) + "\"";
}

std::string listing() {
  std::string body = R"({"items":[)";
  for (std::size_t i = 0; i < kEmails.size(); ++i)
    body += (i ? "," : "") + summary(kEmails[i]) + "}";
  // The 3 is written out and has to follow the number of entries in kEmails.
  return body + R"(],"max_count":3})";
}

// Repeats the fields of the listing and adds what only the details carry: the sender and the time
// of receipt. That is why filters on these two need a request for each email.
Reply detail(const Email& e) {
  return Reply::json(200, summary(e) + R"(,"sender":")" + e.sender + R"(","received_date":)" +
                              std::to_string(e.received) + R"(,"header":null,"body":"text"})");
}

// The path holds the email's own account, unlike the listing's, which goes through root.
std::string detailTarget(const Email& e) {
  return "/quarantine/api/v1/accounts/" + e.account + "/emails/" + e.id;
}

TEST(EmailsFind, PrintsEachFormFromOneListingAndTheDetailsItNeeds) {
  struct Case {
    std::vector<std::string> args;
    // Indices into kEmails. The list serves twice: it scripts the replies and then names the
    // requests expected, so an empty one means the listing alone must be enough.
    std::vector<int> details;  // which emails' details are asked for, in order
    std::string out;
  };
  const std::string header = "ID\tRECEIVED\tSIZE\tACCOUNT\tSENDER\tRECIPIENTS\tSUBJECT\n";
  // Some of the bounds are worked out on kEmails. "invoice" matches E1 and E3 whatever the case,
  // and --larger-than 1K drops E1 with its 100 bytes, which leaves a count of 1. E2 has exactly
  // 2048 bytes and must not count as smaller than 2K. Between 10:30 and 11:30 only E2 with 11:00
  // remains. The default table prints the tab in E1's subject as \t, so that it does not look like
  // a column break.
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
    // The queue has to follow the order of the requests, since the replies are handed out in turn
    // and not matched to an email.
    for (int i : c.details) server.push(detail(kEmails[i]));
    std::vector<std::string> args{"emails", "find"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectOutcome(runCli(server, args), 0, c.out, socketNotice(server));
    const auto requests = server.requests();
    // An exact count, so a detail asked for without need fails the test; it also keeps the indices
    // below in range.
    ASSERT_EQ(requests.size(), 1 + c.details.size());
    expectRequest(requests[0], "GET", kList);
    for (std::size_t i = 0; i < c.details.size(); ++i) {
      expectRequest(requests[1 + i], "GET", detailTarget(kEmails[c.details[i]]));
      // Every detail on one connection of its own, after the listing's.
      EXPECT_EQ(requests[1 + i].connection, requests[1].connection);
    }
  }
  // The account goes in the listing's query, as for emails list.
  // An empty listing of a named account: the accounts list says whether it exists.
  ScriptedServer server({Reply::json(200, R"({"items":[],"max_count":0})"),
                         Reply::json(200, R"({"items":[{"name":"a&b"}],"max_count":1})")});
  expectOutcome(runCli(server, {"emails", "find", "-a", "a&b", "-c"}), 0, "0\n",
                socketNotice(server));
  // The "&" in the account name has to arrive as %26; left as it is, it would end the value after
  // "a" and start another parameter.
  expectRequest(server.requests().at(0), "GET", std::string(kList) + "?account_name=a%26b");
  expectRequest(server.requests().at(1), "GET", "/quarantine/api/v1/accounts");
}

TEST(EmailsFind, AnEmailGoneMeanwhileIsSkippedAndOtherFailuresEndTheRun) {
  {
    // A 404 for one email is no failure: the run goes on to E3 and exits with 0, and E2 is named
    // on standard error only, so the list of ids stays clean for scripts.
    ScriptedServer server({Reply::json(200, listing()), detail(kEmails[0]),
                           Reply::status(404).body("no such email: E2"), detail(kEmails[2])});
    expectOutcome(runCli(server, {"emails", "find", "--sender", "*", "-q"}), 0, "E1\nE3\n",
                  socketNotice(server) + "not in the quarantine any more, skipped: E2\n");
  }
  struct Case {
    std::string name;
    // The answer to the request for E2; the listing and E1 have been answered properly by then.
    Reply second;
    std::string err;
  };
  // The last entry gives only the start of its message, because the text after "decode:" comes
  // from the JSON parser. The entries cover a failure at each layer: the status, the HTTP framing,
  // the length of the body and its content.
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
    // Anything asked for after the failure would get a good answer for E3. If the run went on, E3
    // would be printed and the check on the output would fail.
    server.setDefaultReply(detail(kEmails[2]));
    const RunResult result = runCli(server, {"emails", "find", "--sender", "*", "-q"});
    EXPECT_EQ(result.exitCode, 1);
    // What was found before the failure is printed; nothing after it.
    EXPECT_EQ(result.out, "E1\n");
    // rfind with position 0 matches only at the start of the text, so this is a test for a prefix.
    EXPECT_EQ(result.err.rfind(socketNotice(server) + c.err, 0), 0u) << result.err;
  }
}

TEST(EmailsFind, AConnectionClosedAfterAnAnswerIsReplacedAndTheRestAskedAgain) {
  // All details are sent ahead on one connection, and the service closes it after answering E1.
  // The requests for E2 and E3 are then lost with it and have to be repeated, while E1 must not be
  // asked for again.
  ScriptedServer server({Reply::json(200, listing()), detail(kEmails[0]).connectionClose(),
                         detail(kEmails[1]), detail(kEmails[2])});
  const RunResult result = runCli(server, {"emails", "find", "--sender", "y@ham.example", "-q"});
  expectOutcome(result, 0, "E2\n", socketNotice(server));
  // E2 and E3 were asked again on the new connection.
  const auto requests = server.requests();
  // The listing and one request for each of the three emails; requests lost with the closed
  // connection are not among those recorded.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests.back().target, detailTarget(kEmails[2]));
  // requests[1] is the detail of E1, on the connection that was closed.
  EXPECT_NE(requests.back().connection, requests[1].connection);
}

TEST(EmailsFind, ActsOnTheSelectionByAccount) {
  {
    // The subject selects E1 in acme and E3 in globex. A PUT names one account in its path, so the
    // selection has to be split into a request per account.
    ScriptedServer server({Reply::json(200, listing())});
    expectOutcome(
        runCli(server, {"emails", "find", "--subject", "invoice", "--delete", "--dry-run"}), 0,
        "PUT http://localhost/quarantine/api/v1/accounts/acme/emails?ids=E1&operation=delete "
        R"({"ids":["E1"],"operation":"delete"})"
        "\n"
        "PUT http://localhost/quarantine/api/v1/accounts/globex/emails?ids=E3&operation=delete "
        R"({"ids":["E3"],"operation":"delete"})"
        "\n",
        socketNotice(server) + "would delete 1 email of acme in 1 request\n" +
            "would delete 1 email of globex in 1 request\n");
    // The listing is the one request a dry run makes here; the two PUTs are printed and not sent.
    EXPECT_EQ(server.requests().size(), 1u);
  }
  ScriptedServer server({Reply::json(200, listing())});
  server.setDefaultReply(Reply::status(200));
  // A filter on the recipient's domain has nothing to do with the account: E3 belongs to globex
  // but was addressed to acme.example, so all three emails are selected.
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

// The account acme with four emails, odd ones from spam.
const std::vector<Email> kSpamRun = {
    {"ID0", "acme", "a@acme.example", "s", "ok@good.example", 1, 1796119200},
    {"ID1", "acme", "a@acme.example", "s", "x@spam.example", 1, 1796119200},
    {"ID2", "acme", "a@acme.example", "s", "ok@good.example", 1, 1796119200},
    {"ID3", "acme", "a@acme.example", "s", "x@spam.example", 1, 1796119200},
};

// Takes any set of emails, and max_count follows its size, so cases can build listings of their
// own.
std::string listingOf(const std::vector<Email>& emails) {
  std::string body = R"({"items":[)";
  for (std::size_t i = 0; i < emails.size(); ++i) body += (i ? "," : "") + summary(emails[i]) + "}";
  return body + R"(],"max_count":)" + std::to_string(emails.size()) + "}";
}

// A detail answer as bytes on the wire, for a reply that carries two answers.
std::string rawDetail(const Email& e) {
  // The same as detail() but without the header and body fields.
  const std::string body = summary(e) + R"(,"sender":")" + e.sender + R"(","received_date":)" +
                           std::to_string(e.received) + "}";
  // The length has to be exact: when two answers are joined into one reply, it is what tells the
  // client where the first ends and the second begins.
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Account and ids must already be percent-encoded by the caller, which is why the table below
// passes "Big%20Corp" and not "Big Corp".
std::string editTarget(std::string_view account, std::vector<std::string> ids,
                       std::string_view operation) {
  std::string target = "/quarantine/api/v1/accounts/" + std::string(account) + "/emails?";
  for (const auto& id : ids) target += "ids=" + id + "&";
  return target + "operation=" + std::string(operation);
}

// A service that answers out of turn, for another email or for another account never moves an act
// onto an email that was not selected: the run ends before acting, saying why.
TEST(EmailsFind, ActsOnlyOnWhatWasSelectedInTheAccountNamed) {
  struct Case {
    std::string name;
    std::vector<Reply> replies;  // after the listing of kSpamRun, unless `listing` is set
    std::vector<std::string> args;
    std::string err;
    // Empty means that nothing was acted on, which is the point of the cases where an answer does
    // not fit its request.
    std::vector<std::string> puts;  // the PUT targets the service receives
    int exitCode = 1;
    // Replaces the listing of kSpamRun where a case needs other accounts or none at all.
    std::optional<std::string> listing;
  };
  // On kSpamRun this selects ID1 and ID3, so these two are the only emails that a correct run may
  // delete.
  const std::vector<std::string> spam = {"-a", "acme", "--sender", "@spam.example", "--delete"};
  const std::string mismatch = "Error: emails find: the answer for email ";
  // Answers on a pipelined connection are matched to requests by order alone, so one that is extra
  // or swapped shifts the rest. With ID1 and ID2 trading places, the spam sender of ID1 would be
  // read as that of ID2, and the harmless ID2 would be deleted. The case of three accounts lists
  // acme first but expects Big Corp, acme, globex; once acme fails, globex is reported as
  // untouched and gets no request.
  const std::vector<Case> cases = {
      {"an extra answer after the first",
       {Reply::raw(rawDetail(kSpamRun[0]) + rawDetail(kSpamRun[3])), detail(kSpamRun[1]),
        detail(kSpamRun[2]), detail(kSpamRun[3])},
       spam,
       mismatch + R"("ID1" of account "acme" is for email "ID3" of account "acme"; nothing after )"
                  "it is taken\n",
       {},
       1,
       std::nullopt},
      {"two answers trading places",
       {detail(kSpamRun[0]), detail(kSpamRun[2]), detail(kSpamRun[1]), detail(kSpamRun[3])},
       spam,
       mismatch + R"("ID1" of account "acme" is for email "ID2" of account "acme"; nothing after )"
                  "it is taken\n",
       {},
       1,
       std::nullopt},
      {"an answer for another account",
       {detail(kSpamRun[0]),
        detail({"ID1", "globex", "a@acme.example", "s", "x@spam.example", 1, 1796119200}),
        detail(kSpamRun[2]), detail(kSpamRun[3])},
       spam,
       mismatch + R"("ID1" of account "acme" is for email "ID1" of account "globex"; nothing )"
                  "after it is taken\n",
       {},
       1,
       std::nullopt},
      {"a listing that holds another account",
       {},
       spam,
       R"(Error: the listing of account "acme" holds email "G1" of account "globex")"
       "\n",
       {},
       1,
       listingOf({kSpamRun[0], {"G1", "globex", "a@acme.example", "s", "x@spam.example", 1, 0}})},
      {"every answer paired",
       {detail(kSpamRun[0]), detail(kSpamRun[1]), detail(kSpamRun[2]), detail(kSpamRun[3]),
        Reply::status(200)},
       spam,
       "deleted 2 emails of acme in 1 request\n",
       {editTarget("acme", {"ID1", "ID3"}, "delete")},
       0,
       std::nullopt},
      {"a 500 on the third batch",
       {Reply::status(200), Reply::status(200), Reply::status(500)},
       {"-a", "acme", "--subject", "s", "--release", "--batch-size", "1"},
       "released 2 emails of acme in 2 requests before the failure; not known whether acted on: "
       "ID2; not acted on: ID3\n"
       "Error: something went wrong: 500 Internal Server Error\n",
       {editTarget("acme", {"ID0"}, "release"), editTarget("acme", {"ID1"}, "release"),
        editTarget("acme", {"ID2"}, "release")},
       1,
       std::nullopt},
      {"a failure in the second of three accounts",
       {Reply::status(200), Reply::status(500)},
       {"--subject", "s", "--release"},
       "released 1 email of \"Big Corp\" in 1 request\n"
       "released 0 emails of acme in 0 requests before the failure; not known whether acted on: "
       "ID0, ID1\n"
       "released 0 emails of globex in 0 requests before the failure; not acted on: G1, G2\n"
       "Error: something went wrong: 500 Internal Server Error\n",
       {editTarget("Big%20Corp", {"B1"}, "release"), editTarget("acme", {"ID0", "ID1"}, "release")},
       1,
       listingOf({kSpamRun[0],
                  {"G1", "globex", "a@acme.example", "s", "x@spam.example", 1, 0},
                  {"B1", "Big Corp", "a@acme.example", "s", "x@spam.example", 1, 0},
                  kSpamRun[1],
                  {"G2", "globex", "a@acme.example", "s", "x@spam.example", 1, 0}})},
      {"an unknown account",
       {Reply::json(200, R"({"items":[{"name":"acme"}],"max_count":1})")},
       {"-a", "acmee", "--delete"},
       "Error: no such account: \"acmee\"\n",
       {},
       1,
       R"({"items":[],"max_count":0})"},
      {"nothing selected",
       {},
       {"-a", "acme", "--subject", "nothing like it", "--delete"},
       "deleted 0 emails of acme in 0 requests\n",
       {},
       0,
       std::nullopt},
      {"nothing selected, said by no one",
       {},
       {"-a", "acme", "--subject", "nothing like it", "--delete", "--quiet"},
       "",
       {},
       0,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The listing is always the first reply; what the case scripts is queued after it.
    ScriptedServer server({Reply::json(200, c.listing.value_or(listingOf(kSpamRun)))});
    for (const auto& reply : c.replies) server.push(reply);
    // A PUT that should not have been sent would be accepted, so it shows up in the list of
    // targets below.
    server.setDefaultReply(Reply::status(200));
    std::vector<std::string> args{"emails", "find"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectOutcome(runCli(server, args), c.exitCode, "", socketNotice(server) + c.err);
    std::vector<std::string> puts;
    for (const auto& request : server.requests()) {
      // Keeps whatever is not a GET, together with its method, so a change made by some other
      // method would fail the comparison too.
      if (request.method != "GET") puts.push_back(request.method + " " + request.target);
    }
    std::vector<std::string> expected;
    for (const auto& target : c.puts) expected.push_back("PUT " + target);
    // Compares the order as well as the content: batches and accounts must be acted on in the
    // sequence given by the case.
    EXPECT_EQ(puts, expected);
  }
}

// What a dry run prints is, byte for byte, what the run sends, batch by batch.
TEST(EmailsFind, ADryRunPrintsTheRequestsTheRunSends) {
  // Given unchanged to both runs; the dry run adds only its own flag, so a difference in the
  // output can come from nothing else.
  const std::vector<std::string> args = {"emails",    "find",         "--subject", "s",
                                         "--release", "--batch-size", "3"};
  std::vector<Email> emails = kSpamRun;
  // A blank and a comma in the id, and a blank in the next email's account, make both runs encode
  // values. With this one acme has five emails, which a batch size of 3 splits into 3 and 2; Big
  // Corp adds one request, which makes three in all.
  emails.push_back({"a b,c", "acme", "a@acme.example", "s", "x@spam.example", 1, 0});
  emails.push_back({"G1", "Big Corp", "a@acme.example", "s", "x@spam.example", 1, 0});
  // Only the listing is scripted here, as a dry run should need no other answer.
  ScriptedServer dry({Reply::json(200, listingOf(emails))});
  std::vector<std::string> dryArgs = args;
  dryArgs.push_back("--dry-run");
  const RunResult printed = runCli(dry, dryArgs);
  EXPECT_EQ(printed.exitCode, 0) << printed.err;
  EXPECT_EQ(printed.err, socketNotice(dry) +
                             "would release 1 email of \"Big Corp\" in 1 request\n" +
                             "would release 5 emails of acme in 2 requests\n");

  ScriptedServer real({Reply::json(200, listingOf(emails))});
  real.setDefaultReply(Reply::status(200));
  expectOutcome(runCli(real, args), 0, "",
                socketNotice(real) + "released 1 email of \"Big Corp\" in 1 request\n" +
                    "released 5 emails of acme in 2 requests\n");
  std::string sent;
  for (const auto& request : real.requests()) {
    if (request.method == "PUT") {
      // Rebuilds a line of the dry run from what was received: the method, the URL with localhost
      // as its host, a blank and the body. The target is taken as it arrived, so the
      // percent-encoding is compared too.
      sent += "PUT http://localhost" + request.target + " " + request.body + "\n";
    }
  }
  EXPECT_EQ(printed.out, sent);
  // Fixes the number of requests, so that the comparison above cannot pass on two empty texts.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 3);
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
  // Not one escape byte may reach the terminal: the one in the subject has to appear as visible
  // text.
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
  std::size_t lines = 0;
  // The body moves the position past each line feed, and the loop header counts the lines. A last
  // line without a line feed stops the test, as there would be no end to cut at.
  for (std::size_t at = 0; at < result.out.size(); ++lines) {
    const std::size_t end = result.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << result.out;
    const std::string line = result.out.substr(at, end - at);
    // size() counts bytes, which equals columns here because the output expected is plain ASCII.
    EXPECT_LE(line.size(), 80u) << line;
    if (lines == 1) {
      // Fixed columns; received at 0, so its age is in years. The C locale marks a cut "...".
      const std::string years = std::to_string(std::time(nullptr) / (365 * 86400)) + "y";
      // The age is padded on the left to four characters. At 1796119200 seconds, for example, the
      // division by 31536000 gives 56, so "56y" gets one blank before it. The age is computed from
      // the clock, so the test does not go stale as years pass.
      const std::string expected = R"("E\u202e9")" + std::string(8, ' ') +
                                   std::string(4 - years.size(), ' ') + years +
                                   "     1  acme        x@spam.example          \\x1b[2J\\nne...";
      EXPECT_EQ(line, expected);
    }
    at = end + 1;
  }
  // The header and one email: the line break inside the subject must not have added a third.
  EXPECT_EQ(lines, 2u);
}

TEST(EmailsFind, RefusesBadValuesBeforeSendingAnything) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Several messages are given only up to the part that matters, which is why the check below
  // compares the start of standard error and not the whole. "30y" and "1T" look plausible but use
  // units that are not accepted, and they have to be refused rather than read as some other value.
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
      // An empty variable in a script must not widen the selection to every account.
      {{"--acc_name", "", "--delete"}, "Error: account name shouldn't be empty\n"},
      {{"-a", "", "-q"}, "Error: account name shouldn't be empty\n"},
      {{"-0", "--delete"}, "Error: -0/--null prints the ids: leave -c, --json, --release and"},
      {{"--release", "--batch-size", "0"}, "Error: --batch-size takes a number of ids above 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScriptedServer server;
    std::vector<std::string> args{"emails", "find"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = runCli(server, args);
    EXPECT_EQ(result.exitCode, 1);
    // Scripts that read the output must not take anything from a refused run for a result.
    EXPECT_EQ(result.out, "");
    // Refused before the socket is even looked at: no notice either.
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    EXPECT_TRUE(server.requests().empty());
  }
}

// Ctrl-C while details are on their way: the run ends at once.
TEST(EmailsFind, InterruptionEndsTheRun) {
  // The listing is answered at once and the detail of E1 is held back for 10 seconds, so the run
  // is waiting for that answer when the signal arrives.
  ScriptedServer server({Reply::json(200, listing()), detail(kEmails[0]).delayHeaders(Ms(10'000))});
  Process process = Process::start(cliOptions(server, {"emails", "find", "--sender", "*", "-q"}));
  // Two requests mean that the listing is done and the first detail has been received; a signal
  // before that could interrupt the listing and give another message.
  ASSERT_TRUE(server.waitForRequests(2, Ms(10'000)));
  process.signal(SIGINT);
  const RunResult result = process.wait();
  // Less than the delay of the answer, so it tells an interrupted run from one that waited.
  EXPECT_LT(result.elapsed, Ms(9'000));
  // The error names E1 because its answer is the one being waited for. Nothing was found by then,
  // so standard output stays empty.
  expectOutcome(result, 1, "",
                socketNotice(server) + "interrupting...\n" +
                    "Error: emails find request send: Get "
                    "\"http://localhost/quarantine/api/v1/accounts/acme/emails/E1\": "
                    "context canceled\n");
}

}  // namespace
}  // namespace hv::test
