// emails release and emails delete against a scripted service: batches, ids gone meanwhile, a
// failure half-way, and values refused before anything is sent.
#include <gtest/gtest.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

namespace fs = std::filesystem;

// The ids and the account go into the URL as they stand, with no percent-encoding, so this suits
// only values that need none, like the plain ones used here. Every id brings its own trailing "&",
// which is why the operation can follow without a separator: "acme", {"a", "b"} and "release" give
// "/quarantine/api/v1/accounts/acme/emails?ids=a&ids=b&operation=release".
std::string editTarget(std::string_view account, std::vector<std::string> ids,
                       std::string_view operation) {
  std::string target = "/quarantine/api/v1/accounts/" + std::string(account) + "/emails?";
  for (const auto& id : ids) target += "ids=" + id + "&";
  return target + "operation=" + std::string(operation);
}

// Builds the JSON by joining strings, without escaping: an id that holds a quote or a backslash
// would give a broken body. {"a", "b"} with "release" becomes
// {"ids":["a","b"],"operation":"release"}.
std::string editBody(std::vector<std::string> ids, std::string_view operation) {
  std::string body = R"({"ids":[)";
  // The comma goes before an id rather than after it, so the first one has none and no trailing
  // comma is left to remove.
  for (std::size_t i = 0; i < ids.size(); ++i) body += (i ? ",\"" : "\"") + ids[i] + "\"";
  return body + R"(],"operation":")" + std::string(operation) + "\"}";
}

// An answer to the listing request, with every email put in account acme and the other fields
// filled with placeholders. An empty list still gives a well-formed answer,
// {"items":[],"max_count":0}, which the case with all ids gone relies on.
std::string listing(std::vector<std::string> ids) {
  std::string body = R"({"items":[)";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // One operand has to be a std::string here, since two character pointers cannot be added.
    body += (i ? "," : "") + std::string(R"({"email_id":")") + ids[i] +
            R"(","size_bytes":1,"account_name":"acme","recipients":[],"subject":""})";
  }
  return body + R"(],"max_count":)" + std::to_string(ids.size()) + "}";
}

TEST(EmailsBulk, SendsTheIdsInBatchesAndSumsUpOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    // Unset means the case gives no standard input at all, which is not the same as an empty text.
    std::optional<std::string> input;
    std::string account, operation;
    // The ids expected in each PUT, in the order of sending. An empty list means that no request
    // at all may arrive.
    std::vector<std::vector<std::string>> batches;
    std::string summary;
  };
  // Together the cases cover the wording as well: "email" and "request" take the plural for 0 and
  // for 2 or more, and the singular for 1. With batch size 2 the three ids split into a, b and
  // then c. Without -a the account in the request and in the summary is root.
  const std::vector<Case> cases = {
      {{"emails", "release", "-a", "acme", "--batch-size", "2", "a", "b", "c"},
       std::nullopt,
       "acme",
       "release",
       {{"a", "b"}, {"c"}},
       "released 3 emails of acme in 2 requests\n"},
      // Standard input: blanks around an id, CR and empty lines dropped; an id given twice once.
      {{"emails", "delete", "-"},
       "  a \r\n\n\t b\r\na\n   \n",
       "root",
       "delete",
       {{"a", "b"}},
       "deleted 2 emails of root in 1 request\n"},
      // After "--" an id may start with a dash.
      {{"emails", "delete", "-a", "acme", "--", "-x"},
       std::nullopt,
       "acme",
       "delete",
       {{"-x"}},
       "deleted 1 email of acme in 1 request\n"},
      {{"emails", "release", "-a", "acme", "-"},
       "\n\n",
       "acme",
       "release",
       {},
       "released 0 emails of acme in 0 requests\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    ScriptedServer server;
    // The answer names no ids and an operation "x", yet the summary must still say 3 released: the
    // count has to come from the ids sent, not from the body of the answer. As a default reply it
    // also serves any number of batches, so a wrong split shows up in the request count below.
    server.setDefaultReply(Reply::json(200, R"({"ids":[],"operation":"x"})"));
    RunOptions options = cliOptions(server, c.args);
    options.input = c.input;
    // The notice goes to standard error: standard output stays empty for scripts.
    expectOutcome(run(options), 0, "", socketNotice(server) + c.summary);
    const auto requests = server.requests();
    // This has to stop the test on a mismatch: the loop uses the request's index in c.batches and
    // would read past its end if there were more requests than batches.
    ASSERT_EQ(requests.size(), c.batches.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      expectRequest(requests[i], "PUT", editTarget(c.account, c.batches[i], c.operation),
                    editBody(c.batches[i], c.operation));
    }
  }
}

TEST(EmailsBulk, ABatchWithGoneIdsIsSentAgainWithoutThem) {
  // The replies are used in order: a, b, c are accepted; d, e get a 404; the listing then shows c,
  // x, d; the repeated batch is accepted. So e is the gone id, and the four released are a, b, c,
  // d. The refused PUT is not among the 2 requests of the summary, although the service sees four
  // requests in all.
  ScriptedServer server({Reply::status(200), Reply::status(404).body("no such email: b"),
                         Reply::json(200, listing({"c", "x", "d"})), Reply::status(200)});
  expectOutcome(
      runCli(server,
             {"emails", "release", "-a", "acme", "--batch-size", "3", "a", "b", "c", "d", "e"}),
      0, "",
      socketNotice(server) + "not in the quarantine: e\nreleased 4 emails of acme in 2 requests\n");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  expectRequest(requests[0], "PUT", editTarget("acme", {"a", "b", "c"}, "release"));
  expectRequest(requests[1], "PUT", editTarget("acme", {"d", "e"}, "release"));
  // The listing is asked of the account root, with the account acted on as a query parameter,
  // while the PUT has that account in its path.
  expectRequest(requests[2], "GET", "/quarantine/api/v1/accounts/root/emails?account_name=acme");
  // The listing also holds x, which was not given on the command line. The repeated batch is what
  // was asked for and is still there, so x must not slip in.
  expectRequest(requests[3], "PUT", editTarget("acme", {"d"}, "release"),
                editBody({"d"}, "release"));

  // Every id of the batch gone: nothing is sent again, and they count as done.
  // An empty listing is what an unknown account gives too: the accounts list tells them apart.
  ScriptedServer allGone({Reply::status(404), Reply::json(200, listing({})),
                          Reply::json(200, R"({"items":[{"name":"acme"}],"max_count":1})")});
  expectOutcome(runCli(allGone, {"emails", "delete", "-a", "acme", "a", "b"}), 0, "",
                socketNotice(allGone) +
                    "not in the quarantine: a, b\ndeleted 0 emails of acme in 0 requests\n");
  // The refused PUT, the listing and the accounts list. The exact count shows that no second PUT
  // followed, and it guards the index used next.
  ASSERT_EQ(allGone.requests().size(), 3u);
  expectRequest(allGone.requests()[2], "GET", "/quarantine/api/v1/accounts");
}

// With a batch size of 1 each of the ids a, b, c, d is a batch of its own, so a case can place the
// failure at an exact id. The message has to sort the ids into those done, those whose fate is
// unknown and those not touched, because a user who repeats the command needs to know which to
// give again.
TEST(EmailsBulk, AFailureSaysWhatWasDoneAndWhatWasNot) {
  struct Case {
    std::string name;
    std::vector<Reply> replies;
    std::string err;
    // Counts everything the service received, listings and refused batches included. It shows that
    // the run stopped at the failure and did not go on to the remaining ids.
    std::size_t requests;
  };
  // A server error (500, 503) leaves open whether the batch was acted on, so its id is listed
  // apart: in the first case a and b are done, c is unknown and d was not sent. After a 400, or a
  // 404 that stands, the failed id joins those not acted on. In the fourth case the listing lacks
  // a, so a is reported gone and the failure belongs to b.
  const std::vector<Case> cases = {
      {"a 500 in the third batch",
       {Reply::status(200), Reply::status(200), Reply::status(500)},
       "released 2 emails of acme in 2 requests before the failure; not known whether acted on: "
       "c; not acted on: d\n"
       "Error: something went wrong: 500 Internal Server Error\n",
       3},
      // A refusal says the batch was not acted on.
      {"a 400 in the second batch",
       {Reply::status(200), Reply::status(400)},
       "released 1 email of acme in 1 request before the failure; not acted on: b, c, d\n"
       "Error: something went wrong: 400 Bad Request\n",
       2},
      // A 404 that no gone id explains is not mended by sending the batch again.
      {"a 404 with every id still there",
       {Reply::status(200), Reply::status(404), Reply::json(200, listing({"b", "c", "d"}))},
       "released 1 email of acme in 1 request before the failure; not acted on: b, c, d\n"
       "Error: something went wrong: 404 Not Found\n",
       3},
      {"the batch after the gone one fails",
       {Reply::status(404), Reply::json(200, listing({"b", "c", "d"})), Reply::status(503)},
       "not in the quarantine: a\n"
       "released 0 emails of acme in 0 requests before the failure; not known whether acted on: "
       "b; not acted on: c, d\n"
       "Error: something went wrong: 503 Service Unavailable\n",
       3},
      {"the listing fails",
       {Reply::status(404), Reply::status(500)},
       "released 0 emails of acme in 0 requests before the failure; not acted on: a, b, c, d\n"
       "Error: something went wrong: 500 Internal Server Error\n",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.replies);
    expectOutcome(runCli(server, {"emails", "release", "-a", "acme", "--batch-size", "1", "a", "b",
                                  "c", "d"}),
                  1, "", socketNotice(server) + c.err);
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

// Two ids in two batches give a point between them at which the progress reads 1 of 2.
TEST(EmailsBulk, ProgressShowsOnATerminalOnly) {
  ScriptedServer server;
  server.setDefaultReply(Reply::status(200));
  RunOptions options =
      cliOptions(server, {"emails", "release", "-a", "acme", "--batch-size", "1", "a", "b"});
  options.stderrTerminal = true;
  const RunResult result = run(options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The carriage return goes back to the start of the line, and the sequence ESC [K erases from
  // there to its end, so that a shorter text leaves nothing of a longer one behind.
  EXPECT_NE(result.err.find("\rreleasing acme: 1 of 2 (50%)\x1b[K"), std::string::npos)
      << result.err;
  // An erase with no text before it: the progress line is wiped, so the summary does not end up
  // behind it.
  EXPECT_NE(result.err.find("\r\x1b[K"), std::string::npos) << result.err;
  // A terminal may turn a line feed into CR LF on output, so both endings are accepted.
  EXPECT_TRUE(result.err.ends_with("released 2 emails of acme in 2 requests\r\n") ||
              result.err.ends_with("released 2 emails of acme in 2 requests\n"))
      << result.err;
}

TEST(EmailsBulk, RefusesBadValuesBeforeSendingAnything) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"emails", "release", "--batch-size", "0", "a"},
       "Error: --batch-size takes a number of ids above 0\n"},
      {{"emails", "delete", "-a", "", "a"}, "Error: account name shouldn't be empty\n"},
      {{"emails", "delete", "a", "-"}, "Error: \"-\" (ids from standard input) stands alone\n"},
      {{"emails", "release", "a", ""}, "Error: an email id shouldn't be empty\n"},
      {{"emails", "release", "-0", "a"},
       "Error: -0/--null reads the ids from standard input: give \"-\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScriptedServer server;
    // The socket notice comes before these errors, unlike the refusals of emails find, which print
    // no notice.
    expectOutcome(runCli(server, c.args), 1, "", socketNotice(server) + c.err);
    EXPECT_TRUE(server.requests().empty());
  }
  // Standard input that cannot be read back exactly is refused before anything is sent.
  struct Input {
    std::vector<std::string> args;
    std::string input, err;
  };
  // Each input starts with a good id a and goes wrong at the second item. One bad item has to hold
  // back the whole input, as a itself must not be deleted either. The length 4 is needed because a
  // string built from the literal alone would end at the first NUL; the bytes are a, NUL, NUL, b,
  // so the second item is empty.
  const std::vector<Input> inputs = {
      {{"-"}, "a\n\xff\xfe\n", "Error: line 2 of standard input: not valid UTF-8\n"},
      {{"-"}, "a\n\"b\" c\n", "Error: line 2 of standard input: not one whole quoted id\n"},
      {{"-0", "-"}, std::string("a\0\0b", 4), "Error: item 2 of standard input: an empty id\n"},
  };
  for (const auto& c : inputs) {
    SCOPED_TRACE(c.err);
    ScriptedServer server;
    std::vector<std::string> args{"emails", "delete", "-a", "acme"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOptions options = cliOptions(server, args);
    options.input = c.input;
    expectOutcome(run(options), 1, "", socketNotice(server) + c.err);
    EXPECT_TRUE(server.requests().empty());
  }
  // Without any id it is a usage error.
  ScriptedServer server;
  const RunResult none = runCli(server, {"emails", "release"});
  EXPECT_EQ(none.exitCode, 1);
  // Only a part of the message is compared, so the usage text around it may change.
  EXPECT_NE(none.err.find("requires at least 1 arg(s)"), std::string::npos) << none.err;
  EXPECT_TRUE(server.requests().empty());
}

// Status lines are best effort: a reader of standard error that has gone away (`2>&1 | head -1`)
// changes neither what is acted on nor the exit status.
TEST(EmailsBulk, AClosedStandardErrorStopsNoBatch) {
  // The delay holds back the first answer, which gives head time to take its one line and exit.
  // Status lines written after that go to a pipe without a reader.
  ScriptedServer server(
      {Reply::status(200).delayHeaders(Ms(300)), Reply::status(200), Reply::status(200)});
  // Without pipefail the status of the pipeline would be that of head, and a client that failed or
  // was killed by SIGPIPE would still look like a success.
  RunOptions options =
      shellOptions("set -o pipefail; '" + std::string(HV_CLI_BINARY) +
                   "' emails release -a acme --batch-size 1 a b c 2>&1 | head -1 >/dev/null");
  // Not every sh knows pipefail, so bash is named.
  options.program = "/bin/bash";
  options.env = {{"HV_CLI_QUARANTINE_SOCKET_ADDR", server.socketPath()}};
  const RunResult result = run(options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(server.requests().size(), 3u);
}

// Ids that would not survive a plain line go through `find -q | release -` and `find -0 | release
// -0 -` unchanged, against the real sandbox: only the selected emails go, never their look-alikes.
TEST(EmailsBulk, HostileIdsMakeThePipeRoundTripInBothForms) {
  // Each id holds something that trimming, splitting into lines, unquoting or option parsing could
  // change: blanks at the ends, a tab, CR or line feed, a backslash, a leading quote or dash,
  // separators, and letters outside ASCII.
  const std::vector<std::string> hostile = {" SP1",     "SP1 ",   "TAB\tX", "CR\rX",  "NL1\nNL2",
                                            "back\\sl", "\"lead", "-dash",  "a, b;c", "é ü "};
  // What damaged hostile ids would turn into: " SP1" trimmed is "SP1", and "NL1\nNL2" split is
  // "NL1" and "NL2". As these exist as emails of their own, a damaged id would release the wrong
  // email instead of just being reported as gone.
  const std::vector<std::string> decoys = {"SP1", "NL1", "NL2", "TAB", "X", "lead", "dash"};
  std::string emails;
  // Appends one email to the seed's list, with a comma before all but the first. The id goes
  // through escaped(), which has to supply the surrounding quotes too; the sender is pasted
  // between quotes as it is.
  auto email = [&](const std::string& id, const std::string& sender) {
    if (!emails.empty()) emails += ",";
    emails += R"({"email_id": )" + escaped(id) + R"(, "size_bytes": 10, "account_name": "acme",
      "recipients": ["a@acme.example"], "subject": "s", "script_header": null, "sender": ")" +
              sender + R"(", "received_date": 1765696434, "header": {}, "body": "b"})";
  };
  // The sender is what separates the two groups: --sender @spam.example has to select the hostile
  // ids and none of the decoys.
  for (const auto& id : hostile) email(id, "x@spam.example");
  for (const auto& id : decoys) email(id, "ok@good.example");
  const std::string seed = R"({"accounts": [{"name": "acme", "limit_bytes": 1, "used_bytes": 0,
    "state": "active"}], "emails": [)" +
                           emails + "]}";

  struct Case {
    std::string form, script;
  };
  const std::vector<Case> cases = {
      {"lines",
       "hv-cli emails find -a acme --sender @spam.example -q | "
       "hv-cli emails release -a acme -"},
      {"NUL items",
       "hv-cli emails find -a acme --sender @spam.example -0 | "
       "hv-cli emails release -a acme -0 -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    // Each form gets a directory and a sandbox of its own, because the first run releases the very
    // emails the second one needs.
    TempDir dir = makeTempDir();
    const std::string socket = dir / "q.sock";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the sandbox is started on it.
    std::ofstream(dir / "seed.json") << seed;
    RunOptions sandboxOptions;
    sandboxOptions.program = HV_SANDBOX_BINARY;
    sandboxOptions.args = {socket, "--seed=" + (dir / "seed.json").string()};
    sandboxOptions.timeout = Ms(60'000);
    Process sandbox = Process::start(sandboxOptions);
    // Waits for the socket file to appear, for up to 200 times 25 ms, about 5 seconds, as the
    // client needs something to connect to.
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(Ms(25));
    ASSERT_TRUE(fs::exists(socket)) << "hv-sandbox did not start";

    RunOptions options = shellOptions(c.script);
    // The scripts call plain hv-cli, so the directory of the binary under test comes first in
    // PATH, ahead of any installed one.
    options.env = {{"PATH", fs::path(HV_CLI_BINARY).parent_path().string() + ":/usr/bin:/bin"},
                   {"HV_CLI_QUARANTINE_SOCKET_ADDR", socket}};
    const RunResult result = run(options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Both commands of the pipe may write to standard error, so only its end is compared. The 10
    // is the number of hostile ids.
    EXPECT_TRUE(result.err.ends_with("released 10 emails of acme in 1 request\n")) << result.err;

    // The look-alikes are all still there, and only they.
    RunOptions left = cliOptions(socket, {"emails", "find", "-a", "acme", "-0"});
    const RunResult kept = run(left);
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    std::string expected;
    // With -0 a NUL ends every item, the last one included. The decoys are expected in the order
    // in which they were seeded.
    for (const auto& id : decoys) expected += id + '\0';
    EXPECT_EQ(kept.out, expected);
    sandbox.signal(SIGTERM);
    (void)sandbox.wait();
  }
}

// Ctrl-C while a batch is on its way: the run ends at once and says what was done; the batch
// that was sent may have been acted on, so it is not counted among those that were not.
TEST(EmailsBulk, InterruptionEndsTheRunAndSaysWhatWasDone) {
  // The first batch is answered at once, and the answer to the second is held back for 10 seconds,
  // so the signal finds b sent but unanswered.
  ScriptedServer server({Reply::status(200), Reply::status(200).delayHeaders(Ms(10'000))});
  Process process = Process::start(
      cliOptions(server, {"emails", "release", "-a", "acme", "--batch-size", "1", "a", "b", "c"}));
  // The signal must not come before b has reached the service; otherwise b might be reported as
  // not acted on, and the expected text would depend on timing.
  ASSERT_TRUE(server.waitForRequests(2, Ms(10'000)));
  process.signal(SIGINT);
  const RunResult result = process.wait();
  // Below the 10 seconds of the delayed answer, so a run that waited for that answer would fail
  // here.
  EXPECT_LT(result.elapsed, Ms(9'000));
  expectOutcome(result, 1, "",
                socketNotice(server) + "interrupting...\n" +
                    "released 1 email of acme in 1 request before the failure; not known whether "
                    "acted on: b; not acted on: c\n"
                    "Error: emails edit request send: Put "
                    "\"http://localhost/quarantine/api/v1/accounts/acme/"
                    "emails?ids=b&operation=release\": context canceled\n");
}

}  // namespace
}  // namespace hv::test
