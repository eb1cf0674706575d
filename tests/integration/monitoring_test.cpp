// check quarantine, check senders and metrics against a scripted service: the states and their
// exit statuses, bad arguments, every kind of service fault, hostile names, paging through the
// statistics, and the file metrics writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Joins one account object as JSON text. The name and state go in unescaped, so a caller must pass
// them the way they stand between JSON quotes: R"(evil\nname)" holds a backslash and an n, which a
// JSON decoder turns into one line feed.
std::string account(std::string_view name, std::uint64_t limit, std::uint64_t used,
                    std::string_view state = "active") {
  return R"({"name":")" + std::string(name) + R"(","limit_bytes":)" + std::to_string(limit) +
         R"(,"used_bytes":)" + std::to_string(used) + R"(,"state":")" + std::string(state) +
         R"("})";
}

// Wraps the account objects in the list answer. max_count follows the number of items, so an empty
// vector gives {"items":[],"max_count":0}.
std::string accounts(const std::vector<std::string>& items) {
  std::string body = R"({"items":[)";
  for (std::size_t i = 0; i < items.size(); ++i) body += (i ? "," : "") + items[i];
  return body + R"(],"max_count":)" + std::to_string(items.size()) + "}";
}

// One sender object of the statistics; `inner` holds the keys of what it contains.
std::string senderObject(std::string_view id, std::string_view name, int limit, int messages,
                         bool rateLimited = false, std::string_view inner = "") {
  // The text in `inner` must be ready-made keys and values without a leading comma. The comma is
  // added below only when there is something to follow it, because one left before the closing
  // brace would make the JSON invalid.
  return R"({"id":")" + std::string(id) + R"(","name":")" + std::string(name) + R"(","limit":)" +
         std::to_string(limit) + R"(,"messages":)" + std::to_string(messages) +
         R"(,"quarantined":0,"rateLimited":)" + (rateLimited ? "true" : "false") +
         (inner.empty() ? "" : ",") + std::string(inner) + "}";
}

// An account of the statistics with one domain (with one sender email) and one script.
std::string statsAccount(std::string_view n, int domainMessages, bool scriptLimited) {
  // The ids tell the four objects apart: "acme" gives acme-1 for the account, acme-2 for its
  // domain, acme-3 for the sender email and acme-4 for the script. Apart from the two arguments
  // the numbers are fixed: the account has no limit, the email stands at 3 of 10 (30%) and the
  // script at 7 of 50 (14%). Under a threshold of 80% just the domain can therefore come near its
  // limit.
  const std::string name(n);
  const std::string sender = senderObject(name + "-3", "jo@" + name + ".example", 10, 3);
  const std::string domain = senderObject(name + "-2", name + ".example", 100, domainMessages,
                                          false, R"("sender_emails":[)" + sender + "]");
  const std::string script = senderObject(name + "-4", "send.php", 50, 7, scriptLimited);
  return senderObject(name + "-1", name, 0, 5, false,
                      R"("domains":[)" + domain + R"(],"scripts":[)" + script + "]");
}

std::string firstLine(const std::string& text) {
  // The line feed is kept, so expected texts end in one. If there is none, npos + 1 wraps to 0 and
  // the result is empty, which makes a comparison with a full line fail.
  return text.substr(0, text.find('\n') + 1);
}

// The path that the check must ask for, compared with the one the scripted server recorded.
constexpr std::string_view kAccountsPath = "/quarantine/api/v1/accounts";
// The second line of output after a bad argument. It also states the default thresholds, 80% and
// 95%, which the cases without flags rely on.
constexpr std::string_view kQuarantineUsage =
    "Usage: hv-cli check quarantine [-a ACCOUNT] [-w 80%] [-c 95%] [-t SECONDS]\n";

// One run of a check: extra arguments, the service's answer, and the exit status and text expected
// for it. Both the quarantine and the sender tests use it.
struct StateCase {
  std::string name;
  // These follow "check quarantine" or "check senders" on the command line, in the order given.
  std::vector<std::string> args;
  // The body of the first HTTP 200 answer.
  std::string answer;
  int exitCode;
  std::string out;  // all of standard output
};

TEST(CheckQuarantine, StatesExitStatusesAndLines) {
  // With the default thresholds a limit of 1000 gives 800 and 950 in the performance data, so 850
  // and 900 bytes are warnings. For 104857600 bytes they are 83886080 and 99614720, and 103809024
  // is past the second, hence critical. Thresholds in bytes are compared with the bytes used: 1500
  // lies between 1024 and 2048 and warns, though it prints as 0% of 1 MB. The exit status is that
  // of the worst account, which is also named first.
  const std::vector<StateCase> cases = {
      {"ok, an account without a limit skipped",
       {},
       accounts({account("acme", 1000, 100), account("hooli", 0, 99999)}),
       0,
       "QUARANTINE OK - 1 account within limits | 'acme'=100B;800;950;0;1000\n"},
      {"warning at 80%",
       {},
       accounts({account("acme", 1000, 850)}),
       1,
       "QUARANTINE WARNING - acme 85% of 1000 B | 'acme'=850B;800;950;0;1000\n"
       "acme 85% of 1000 B (WARNING)\n"},
      {"critical, the worst first",
       {},
       accounts({account("acme", 1000, 900), account("initech", 104857600, 103809024)}),
       2,
       "QUARANTINE CRITICAL - initech 99% of 100 MB; acme 90% of 1000 B | "
       "'initech'=103809024B;83886080;99614720;0;104857600 'acme'=900B;800;950;0;1000\n"
       "initech 99% of 100 MB (CRITICAL)\nacme 90% of 1000 B (WARNING)\n"},
      {"an account that is not active",
       {},
       accounts({account("bob", 1000, 0, "blocked")}),
       1,
       "QUARANTINE WARNING - bob 0% of 1000 B (state blocked) | 'bob'=0B;800;950;0;1000\n"
       "bob 0% of 1000 B (state blocked) (WARNING)\n"},
      {"thresholds in bytes",
       {"-w", "1K", "-c", "2k"},
       accounts({account("acme", 1048576, 1500)}),
       1,
       "QUARANTINE WARNING - acme 0% of 1 MB | 'acme'=1500B;1024;2048;0;1048576\n"
       "acme 0% of 1 MB (WARNING)\n"},
      {"one account",
       {"-a", "acme"},
       accounts({account("initech", 1000, 999), account("acme", 1000, 10)}),
       0,
       "QUARANTINE OK - 1 account within limits | 'acme'=10B;800;950;0;1000\n"},
      {"an account that does not exist",
       {"-a", "nobody"},
       accounts({account("acme", 1000, 10)}),
       3,
       "QUARANTINE UNKNOWN - account nobody not found\n"},
      {"a name with a line feed, a bar and a quote",
       {},
       accounts({account(R"(evil\nname|x='y)", 1000, 900)}),
       1,
       "QUARANTINE WARNING - evil\\nname\\x7cx='y 90% of 1000 B | "
       "'evil_name_x_''y'=900B;800;950;0;1000\n"
       "evil\\nname\\x7cx='y 90% of 1000 B (WARNING)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own server with a single scripted answer, so the requests counted below
    // belong to this run alone.
    ScriptedServer server({Reply::json(200, c.answer)});
    std::vector<std::string> args = {"check", "quarantine"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = runCli(server, args);
    // No notice: a monitor reads the report from both outputs (Icinga 2 takes standard error
    // into the plugin's output).
    expectOutcome(result, c.exitCode, c.out, "");
    // This must be a fatal assertion, as the next line indexes the first request. It also pins
    // that one list request is enough, even with -a.
    ASSERT_EQ(server.requests().size(), 1u);
    expectRequest(server.requests()[0], "GET", kAccountsPath);
  }
}

TEST(CheckQuarantine, BadArgumentsAreUnknownWithTheUsageLine) {
  // Covers text that is no number, an empty value, a negative one, a warning threshold above the
  // critical one in percent and in bytes, a zero timeout and a stray argument. Two cases overflow
  // 64 bits: 99999999999999999999 does so as it stands, while 18014398509481984G is 2^54 times
  // 2^30, or 2^84, and does so only once its unit is applied.
  const std::vector<std::vector<std::string>> cases = {
      {"-w", "banana"},
      {"-c", "95%%"},
      {"-w", ""},
      {"-w", "-5"},
      {"-w", "90%", "-c", "80%"},
      {"-w", "2G", "-c", "1G"},
      {"-w", "99999999999999999999"},
      {"-w", "18014398509481984G"},
      {"-t", "0"},
      {"extra"},
  };
  for (const auto& flags : cases) {
    SCOPED_TRACE(testing::PrintToString(flags));
    ScriptedServer server;
    std::vector<std::string> args = {"check", "quarantine"};
    args.insert(args.end(), flags.begin(), flags.end());
    const RunResult result = runCli(server, args);
    // Status 3 is UNKNOWN for a monitoring plugin; a 1 or 2 here would be read as a warning or
    // critical verdict on the quarantine.
    EXPECT_EQ(result.exitCode, 3) << result.describe();
    EXPECT_THAT(result.out, StartsWith("QUARANTINE UNKNOWN - "));
    // Compares what follows the first line, so the usage must come directly after the report and
    // end the output.
    EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), kQuarantineUsage);
    // The arguments are rejected before the service is contacted.
    EXPECT_TRUE(server.requests().empty());
  }
  // The sender check has its own usage line: its critical threshold defaults to 100% where the
  // quarantine check has 95%. Here the full message is compared, not just its start.
  ScriptedServer server;
  const RunResult result = runCli(server, {"check", "senders", "-w", "banana"});
  expectOutcome(result, 3,
                "SENDERS UNKNOWN - -w banana is not a threshold (N%, or N, NK, NM, NG)\n"
                "Usage: hv-cli check senders [-a ACCOUNT] [-w 80%] [-c 100%] [-t SECONDS]\n",
                "");
}

TEST(CheckSenders, StatesNameTheObjectsAndCountThem) {
  // A rate-limited object counts under 'limited' and makes the check critical whatever its
  // numbers: the script is listed at only 7 of 50. The domain at 85 of 100 is past 80% and counts
  // under 'near_limit'; at 100 of 100 with -c 100% it moves to 'limited', which makes 2 with the
  // script. With -w 6 the messages themselves are compared, so the script's 7 warns while the 5 of
  // the account and domain and the 3 of the email do not. 'objects' is 4 throughout, one
  // statsAccount.
  const std::vector<StateCase> cases = {
      {"ok",
       {},
       "[" + statsAccount("acme", 10, false) + "]",
       0,
       "SENDERS OK - 4 sender objects within limits | 'limited'=0;;1;0 'near_limit'=0;1;;0 "
       "'objects'=4;;;0\n"},
      {"a domain near its limit",
       {},
       "[" + statsAccount("acme", 85, false) + "]",
       1,
       "SENDERS WARNING - domain acme.example (account acme) 85/100 | 'limited'=0;;1;0 "
       "'near_limit'=1;1;;0 'objects'=4;;;0\ndomain acme.example (account acme) 85/100 "
       "(WARNING)\n"},
      {"a rate-limited script and a domain at its limit",
       {"-c", "100%"},
       "[" + statsAccount("acme", 100, true) + "]",
       2,
       "SENDERS CRITICAL - script send.php (account acme) 7/50 rate-limited; domain "
       "acme.example (account acme) 100/100 | 'limited'=2;;1;0 'near_limit'=0;1;;0 "
       "'objects'=4;;;0\nscript send.php (account acme) 7/50 rate-limited (CRITICAL)\n"
       "domain acme.example (account acme) 100/100 (CRITICAL)\n"},
      {"a count of messages as threshold",
       {"-w", "6", "-c", "1000"},
       "[" + statsAccount("acme", 5, false) + "]",
       1,
       "SENDERS WARNING - script send.php (account acme) 7/50 | 'limited'=0;;1;0 "
       "'near_limit'=1;1;;0 'objects'=4;;;0\nscript send.php (account acme) 7/50 (WARNING)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({Reply::json(200, c.answer)});
    // The scripted answer serves the first page and this default the request after it. An empty
    // array is what tells the client that the accounts have ended.
    server.setDefaultReply(Reply::json(200, "[]"));
    std::vector<std::string> args = {"check", "senders", "-a", "acme"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = runCli(server, args);
    expectOutcome(result, c.exitCode, c.out, "");
    // The first page, then the page after it, which is empty.
    const auto requests = server.requests();
    // Fatal, because the loop below indexes two requests.
    ASSERT_EQ(requests.size(), 2u);
    // The offset counts accounts already received, not pages or sender objects. The first page
    // holds one account, so the second request asks for offset 1 and the loop index can stand for
    // both.
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(requests[i].method, "GET");
      EXPECT_EQ(requests[i].path(), "/quarantine/api/v1/so/stats");
      // Only the start of the query is compared; the value of `since` is left open.
      EXPECT_THAT(
          requests[i].query(),
          StartsWith("account_name=acme&limit=5000&offset=" + std::to_string(i) + "&since="));
    }
  }
}

// Builds a page of accounts a<from> up to, but not including, a<from + count>. The script of
// account number `limitedAt` is rate-limited; the default of -1 matches none, as the callers count
// from 0.
std::string statsPage(int from, int count, int limitedAt = -1) {
  std::string page = "[";
  for (int i = from; i < from + count; ++i) {
    page += (i == from ? "" : ",") + statsAccount("a" + std::to_string(i), 1, i == limitedAt);
  }
  return page + "]";
}

// A service whose pages are shorter than asked for is read to its end; one that ignores the
// offset and answers the same accounts again is not taken for having no more.
TEST(CheckSenders, PagesThroughEveryAccount) {
  {
    // The one rate-limited script belongs to a59, the last account of the last page. A client that
    // stopped after 25 or 50 accounts would report OK, so the critical status proves that it read
    // on.
    ScriptedServer server({Reply::json(200, statsPage(0, 25)), Reply::json(200, statsPage(25, 25)),
                           Reply::json(200, statsPage(50, 10, 59))});
    const RunResult result = runCli(server, {"check", "senders"});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    // 25 + 25 + 10 accounts of four objects each make the 240 in 'objects'.
    EXPECT_EQ(firstLine(result.out),
              "SENDERS CRITICAL - script send.php (account a59) 7/50 rate-limited | "
              "'limited'=1;;1;0 'near_limit'=0;1;;0 'objects'=240;;;0\n");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      // Offsets 0, 25 and 50: each request continues after the accounts actually received,
      // although 5000 were asked for.
      EXPECT_THAT(requests[i].query(),
                  StartsWith("limit=5000&offset=" + std::to_string(25 * i) + "&since="));
    }
  }
  {
    // Both the scripted and the default answer are the same two accounts, whatever offset is asked
    // for. Counting them again would give wrong totals and might never end, so the first name seen
    // twice, a0, ends the run as UNKNOWN.
    ScriptedServer server({Reply::json(200, statsPage(0, 2))});
    server.setDefaultReply(Reply::json(200, statsPage(0, 2)));
    const RunResult result = runCli(server, {"check", "senders"});
    expectOutcome(result, 3,
                  "SENDERS UNKNOWN - so stats: the service answered account \"a0\" twice while "
                  "paging\n",
                  "");
  }
}

// A way for the service to fail and the error it leads to. The two commands tested put different
// words before the same cause.
struct FaultCase {
  std::string name;
  Reply reply;
  std::string cause;  // the start of the error after the command's own words
};

// Every way the service can fail is UNKNOWN, or hv_quarantine_up 0, and never a verdict on
// stale or partial data; a stalled service ends the run within --timeout.
TEST(Monitoring, ServiceFaultsAreUnknown) {
  // The faults cover a connection closed without an answer, an error status, JSON that breaks off,
  // JSON with text where a number belongs, and an answer that does not come in time.
  const std::vector<FaultCase> cases = {
      {"cut", Reply::closeWithoutAnswer(), "accounts list request send: "},
      {"500", Reply::status(500).body("boom"), "something went wrong: 500 Internal Server Error"},
      {"malformed JSON", Reply::json(200, R"({"items": [{"name": )"),
       "accounts list response body decode: "},
      {"wrong type", Reply::json(200, R"({"items": [{"limit_bytes": "lots"}]})"),
       "accounts list response body decode: "},
      {"stall", Reply::silence(Ms(8000)),
       "accounts list request send: Get \"http://localhost/quarantine/api/v1/accounts\": context "
       "deadline exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both commands meet each fault, with a new server each time because a scripted reply serves
    // one request.
    for (const std::string command : {"quarantine", "metrics"}) {
      ScriptedServer server({c.reply});
      std::vector<std::string> args = {"check", "quarantine", "-t", "1"};
      if (command == "metrics") args = {"metrics", "-t", "1"};
      const RunResult result = runCli(server, args);
      // The stalled service stays silent for 8 s while -t allows 1 s. Ending within 4 s shows that
      // the client's own deadline stopped the wait, with room for a slow machine.
      EXPECT_LT(result.elapsed, Ms(4000));
      if (command == "quarantine") {
        EXPECT_EQ(result.exitCode, 3) << result.describe();
        EXPECT_THAT(result.out, StartsWith("QUARANTINE UNKNOWN - " + c.cause));
        // One line feed means a one-line report: the usage text belongs to bad arguments and must
        // not follow a service fault.
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
      } else {
        EXPECT_EQ(result.exitCode, 1) << result.describe();
        // The leading line feed ties the match to the start of a line, where the sample stands,
        // and away from its HELP and TYPE lines.
        EXPECT_THAT(result.out, HasSubstr("\nhv_quarantine_up 0\n"));
        // This prefix would also match the HELP and TYPE lines of the account metrics, so these
        // must be left out whole, not just lose their samples.
        EXPECT_THAT(result.out, Not(HasSubstr("hv_quarantine_account")));
        // The scrape still prints its text on standard output; the cause goes to standard error,
        // after the notice about the socket.
        EXPECT_THAT(result.err, StartsWith(socketNotice(server) + "Error: metrics: " + c.cause));
      }
    }
  }
  TempDir dir;
  // Here the socket file exists but connecting to it is refused. The case further down differs:
  // there the path itself is missing and the error comes from looking it up.
  const auto dead = makeDeadSocket(dir / "dead.sock");
  RunResult refused = run(cliOptions(dead.string(), {"check", "senders"}));
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_THAT(refused.out, StartsWith("SENDERS UNKNOWN - so stats: "));
  EXPECT_THAT(refused.out, HasSubstr("refused"));

  // No socket at all, as when the service is down: the same, not the "Error:" of a command.
  const std::string missing = (dir / "missing.sock").string();
  const std::string cause = "uds client init: stat " + missing + ": no such file or directory";
  const RunResult absent = run(cliOptions(missing, {"check", "quarantine"}));
  expectOutcome(absent, 3, "QUARANTINE UNKNOWN - " + cause + "\n", "");
  // The file starts with values of an earlier, successful scrape, so the checks below can tell a
  // replaced file from one left as it was.
  writeFile(dir / "hv.prom", "hv_quarantine_up 1\nhv_quarantine_account_used_bytes 7\n");
  const RunResult scrape =
      run(cliOptions(missing, {"metrics", "--output", (dir / "hv.prom").string()}));
  // The command fails and writes the file all the same. Whoever reads the file sees
  // hv_quarantine_up 0 without knowing the exit status.
  EXPECT_EQ(scrape.exitCode, 1);
  EXPECT_EQ(scrape.err, "using socket: " + missing + "\nError: metrics: " + cause + "\n");
  const std::string file = readFile(dir / "hv.prom");
  EXPECT_THAT(file, HasSubstr("\nhv_quarantine_up 0\n"));
  EXPECT_THAT(file, Not(HasSubstr("hv_quarantine_account")));
}

// Strips the one line whose value changes from run to run.
std::string withoutDuration(const std::string& text) {
  // The key begins with a line feed, so it finds the sample and not the HELP and TYPE lines, which
  // hold the same name after a space.
  const std::string key = "\nhv_quarantine_scrape_duration_seconds ";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return text;
  // The search for the end of the line starts at `at` + 1 to step over the line feed that begins
  // the key. The sample's line must itself end in a line feed, or substr would throw.
  return text.substr(0, at + key.size()) + "X" + text.substr(text.find('\n', at + 1));
}

// Queues the four answers of a scrape in the order they are asked for: accounts, a page of
// statistics, the empty page that ends them, and the emails. The emails include a null entry, to
// be passed over, and an account "c" that the account list does not have. `name` must already be
// escaped for JSON.
std::string metricsService(ScriptedServer& server, std::string_view name) {
  server.push(Reply::json(200, accounts({account(name, 1000, 10), account("b", 0, 0, "blocked")})));
  server.push(Reply::json(200, "[" + statsAccount(name, 1, true) + "]"));
  server.push(Reply::json(200, "[]"));
  server.push(
      Reply::json(200, R"({"items":[{"email_id":"1","account_name":")" + std::string(name) +
                           R"("},{"email_id":"2","account_name":"c"},null],"max_count":3})"));
  return std::string(name);
}

TEST(Metrics, OneScrapeWithEveryLabelEscaped) {
  ScriptedServer server;
  // A backslash, a double quote and a line feed, written as JSON escapes.
  metricsService(server, R"(a\\b\"c\nd)");
  const RunResult result = runCli(server, {"metrics"});
  // The same characters serve twice: JSON and the Prometheus text format escape a backslash, a
  // double quote and a line feed alike. What went in as JSON must therefore come out unchanged as
  // a label value.
  const std::string n = R"(a\\b\"c\nd)";  // as the label value holds it
  // Writes the four sample lines of one metric. `values` must be in the order of the labels:
  // account, domain, sender email, script.
  auto objects = [&](std::string_view metric, std::array<std::string_view, 4> values) {
    std::string lines;
    // The ids -1 to -4 and the .example names are those that statsAccount makes from the name.
    const std::array<std::string, 4> labels = {
        R"(kind="account",name=")" + n + R"(",id=")" + n + R"(-1"})",
        R"(kind="domain",name=")" + n + R"(.example",id=")" + n + R"(-2"})",
        R"(kind="sender_email",name="jo@)" + n + R"(.example",id=")" + n + R"(-3"})",
        R"(kind="script",name="send.php",id=")" + n + R"(-4"})"};
    for (std::size_t i = 0; i < 4; ++i) {
      lines += std::string(metric) + R"({account=")" + n + R"(",)" + labels[i] + " " +
               std::string(values[i]) + "\n";
    }
    return lines;
  };
  // The whole output is compared, so the order of the metrics, their help texts and their samples
  // are all fixed here. The email counts are 1 for the first account, 0 for "b", which is listed
  // but has none, and 1 for "c", which is known from its email alone. In the activity metrics the
  // domain's 1 message and the script's flag come from metricsService, the rest from statsAccount.
  const std::string expected =
      "# HELP hv_quarantine_up 1 when the quarantine service answered the last scrape, else 0.\n"
      "# TYPE hv_quarantine_up gauge\nhv_quarantine_up 1\n"
      "# HELP hv_quarantine_scrape_duration_seconds Seconds the last scrape took.\n"
      "# TYPE hv_quarantine_scrape_duration_seconds gauge\n"
      "hv_quarantine_scrape_duration_seconds X\n"
      "# HELP hv_quarantine_account_limit_bytes Size limit of the account's quarantine in bytes "
      "(0: no limit).\n# TYPE hv_quarantine_account_limit_bytes gauge\n"
      "hv_quarantine_account_limit_bytes{account=\"" +
      n +
      "\"} 1000\n"
      "hv_quarantine_account_limit_bytes{account=\"b\"} 0\n"
      "# HELP hv_quarantine_account_used_bytes Bytes the account's quarantine holds.\n"
      "# TYPE hv_quarantine_account_used_bytes gauge\n"
      "hv_quarantine_account_used_bytes{account=\"" +
      n +
      "\"} 10\n"
      "hv_quarantine_account_used_bytes{account=\"b\"} 0\n"
      "# HELP hv_quarantine_account_state The account's state, as a label; the value is 1.\n"
      "# TYPE hv_quarantine_account_state gauge\n"
      "hv_quarantine_account_state{account=\"" +
      n +
      "\",state=\"active\"} 1\n"
      "hv_quarantine_account_state{account=\"b\",state=\"blocked\"} 1\n"
      "# HELP hv_quarantine_account_emails Quarantined emails of the account.\n"
      "# TYPE hv_quarantine_account_emails gauge\n"
      "hv_quarantine_account_emails{account=\"" +
      n +
      "\"} 1\n"
      "hv_quarantine_account_emails{account=\"b\"} 0\n"
      "hv_quarantine_account_emails{account=\"c\"} 1\n"
      "# HELP hv_activity_messages Messages sent by the sender object in the last hour.\n"
      "# TYPE hv_activity_messages gauge\n" +
      objects("hv_activity_messages", {"5", "1", "3", "7"}) +
      "# HELP hv_activity_limit Sending limit of the sender object (0: no limit).\n"
      "# TYPE hv_activity_limit gauge\n" +
      objects("hv_activity_limit", {"0", "100", "10", "50"}) +
      "# HELP hv_activity_quarantined Messages of the sender object quarantined in the last "
      "hour.\n# TYPE hv_activity_quarantined gauge\n" +
      objects("hv_activity_quarantined", {"0", "0", "0", "0"}) +
      "# HELP hv_activity_rate_limited 1 when the sender object is rate-limited, else 0.\n"
      "# TYPE hv_activity_rate_limited gauge\n" +
      objects("hv_activity_rate_limited", {"0", "0", "0", "1"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, socketNotice(server));
  EXPECT_EQ(withoutDuration(result.out), expected)
      << textDiff(expected, withoutDuration(result.out));
  const auto requests = server.requests();
  // One request for the accounts, two for the statistics and one for the emails.
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) EXPECT_EQ(request.method, "GET");
  // The emails are read with a single request under "root" and counted by their account_name, not
  // asked for account by account.
  expectRequest(requests[3], "GET", "/quarantine/api/v1/accounts/root/emails");
}

TEST(Metrics, OutputFileIsReplacedWholeOrLeftAlone) {
  TempDir dir;
  const fs::path file = dir / "hv-cli.prom";
  // Lists what the folder holds, to catch temporary files left behind. The names are sorted
  // because a directory iterator gives them in no fixed order.
  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  {
    ScriptedServer server;
    metricsService(server, "acme");
    const RunResult result = runCli(server, {"metrics", "--output", file.string()});
    // With --output nothing is printed to standard output; the notice on standard error stays.
    expectOutcome(result, 0, "", socketNotice(server));
    EXPECT_THAT(readFile(file), HasSubstr("\nhv_quarantine_up 1\n"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask keeps the special bits as well as the permissions, so the mode must be exactly
    // 0644. The file is then readable by a collector that runs as another user.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }
  {
    // A failed scrape replaces the values of the last one: nothing stale stays.
    ScriptedServer server({Reply::status(500)});
    const RunResult result = runCli(server, {"metrics", "-o", file.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(readFile(file), HasSubstr("\nhv_quarantine_up 0\n"));
    // "acme" was in the file after the run before, so finding it here would mean that old samples
    // survived.
    EXPECT_THAT(readFile(file), Not(HasSubstr("acme")));
  }
  // After one good and one failed scrape the target is the only file in the folder.
  EXPECT_EQ(leftovers(), std::vector<std::string>{"hv-cli.prom"});
  {
    // A folder where the file should be: the rename fails, the temporary file goes.
    fs::create_directory(dir / "taken.prom");
    ScriptedServer server;
    metricsService(server, "acme");
    const RunResult result = runCli(server, {"metrics", "-o", (dir / "taken.prom").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("Error: metrics --output: \"" +
                                      (dir / "taken.prom").string() + "\": is a directory"));
    EXPECT_EQ(leftovers(), (std::vector<std::string>{"hv-cli.prom", "taken.prom"}));
    // The file must not have been moved into the folder under its temporary name either.
    EXPECT_TRUE(fs::is_empty(dir / "taken.prom"));
  }
  // Two paths that cannot serve as a folder: one that does not exist, and the regular file written
  // at the start of this test.
  for (const auto& [folder, reason] : {std::pair{dir / "missing", "no such file or directory"},
                                       std::pair{dir / "hv-cli.prom", "not a directory"}}) {
    ScriptedServer server;
    metricsService(server, "acme");
    const RunResult result = runCli(server, {"metrics", "-o", (folder / "x.prom").string()});
    expectOutcome(result, 1, "",
                  socketNotice(server) + "Error: metrics --output: cannot write in the folder \"" +
                      folder.string() + "\": " + reason + "\n");
  }
  EXPECT_EQ(leftovers(), (std::vector<std::string>{"hv-cli.prom", "taken.prom"}));
}

// The real stand-in service, which answers 25 accounts unless asked for more: every one of 60
// accounts is read.
TEST(Monitoring, ReadsEverySixtyAccountsOfTheSandbox) {
  TempDir dir;
  std::string stats = "[";
  std::vector<std::string> items;
  for (int i = 0; i < 60; ++i) {
    // The ids start at 1000, so acct59 has the id 1059 that the metrics check looks for.
    const std::string id = std::to_string(1000 + i);
    // The accounts have no domains or scripts, so each is one sender object and the totals below
    // equal the number of accounts. The last one alone is rate-limited.
    stats += std::string(i ? "," : "") + R"({"id":")" + id + R"(","name":"acct)" +
             std::to_string(i) + R"(","limit":100,"messages":1,"rateLimited":)" +
             (i == 59 ? "true" : "false") + R"(,"domains":[],"scripts":[]})";
    items.push_back(account("acct" + std::to_string(i), 1000, 1));
  }
  stats += "]";
  std::string itemsText;
  // The commas go between the objects: the first is added to an empty text and gets none before
  // it.
  for (const auto& item : items) itemsText += (itemsText.empty() ? "" : ",") + item;
  writeFile(dir / "seed.json",
            R"({"accounts":[)" + itemsText + R"(],"emails":[],"stats":)" + stats + "}");
  RunOptions options;
  options.program = HV_SANDBOX_BINARY;
  options.args = {(dir / "s.sock").string(), "--seed", (dir / "seed.json").string()};
  // The sandbox is a service that keeps running while the commands below use it, so reaching its
  // time limit is not to count as a failure.
  options.failOnTimeout = false;
  Process sandbox = Process::start(options);
  // Waits up to 200 times 25 ms, or 5 s, for the socket to appear.
  for (int i = 0; i < 200 && !fs::exists(dir / "s.sock"); ++i) {
    std::this_thread::sleep_for(Ms(25));
  }
  ASSERT_TRUE(fs::exists(dir / "s.sock"));
  const std::string socket = (dir / "s.sock").string();

  // A plain listing shows what one page holds: acct0 to acct24. This confirms that the sandbox
  // really cuts its answers, without which the checks below would prove nothing about paging.
  const RunResult page = run(cliOptions(socket, {"so", "stats"}));
  EXPECT_THAT(page.out, HasSubstr("acct24"));
  EXPECT_THAT(page.out, Not(HasSubstr("acct25")));

  const RunResult check = run(cliOptions(socket, {"check", "senders"}));
  EXPECT_EQ(check.exitCode, 2) << check.err;
  // acct59 would be on the third page of 25, so naming it and counting 60 objects needs all three
  // pages.
  EXPECT_EQ(firstLine(check.out),
            "SENDERS CRITICAL - account acct59 (account acct59) 1/100 rate-limited | "
            "'limited'=1;;1;0 'near_limit'=0;1;;0 'objects'=60;;;0\n");

  const RunResult metrics = run(cliOptions(socket, {"metrics"}));
  EXPECT_EQ(metrics.exitCode, 0) << metrics.err;
  EXPECT_THAT(metrics.out, HasSubstr(R"(hv_activity_rate_limited{account="acct59",kind="account",)"
                                     R"(name="acct59",id="1059"} 1)"));
  std::size_t samples = 0;
  // The line feed and the brace restrict the match to samples, leaving out HELP and TYPE lines.
  // Moving one character on after a match keeps the search from finding the same one again.
  for (std::size_t at = 0; (at = metrics.out.find("\nhv_activity_limit{", at)) != std::string::npos;
       ++at) {
    ++samples;
  }
  EXPECT_EQ(samples, 60u);
}

}  // namespace
}  // namespace hv::test
