// What users type, bad and odd. Bad input (invalid JSON, wrong JSON types, "." and ".." as names,
// bad flag values) ends with its own error and status 1, with nothing sent where a check exists to
// stop it. Odd but valid input (an argument as long as the system allows, NUL written as \u0000,
// invalid UTF-8, non-ASCII text) reaches the service correctly encoded and comes back as the output
// rules say.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

using namespace std::string_literals;

// The longest single argument Linux passes to a program (MAX_ARG_STRLEN, its NUL included).
constexpr std::size_t kLongestArgument = 128 * 1024 - 1;

struct BadCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;        // the whole "Error: ..." line, or its start when `prefixOnly`
  bool prefixOnly = false;  // the rest is the JSON or number reader's own wording
  bool hookRuns = true;     // flag errors come before the root hook and its socket notice
  std::size_t sent = 0;     // requests that must reach the service
};

TEST(BadInput, RefusedWithItsOwnErrorAndNothingSentThatAChecksStops) {
  const std::string edit = "settings edit unmarshal input: ";
  const std::string emailsEdit = "emails edit template unmarshal input: ";
  const std::string wlUnmarshal = "whitelist senders senders or recipients add unmarshal input: ";
  const std::vector<BadCase> cases = {
      // Invalid JSON and JSON of the wrong shape or types.
      {"edit, not JSON", {"settings", "edit", "-i", "{name: bob}"}, "json format expected"},
      {"edit, empty", {"settings", "edit", "-i", ""}, "json format expected"},
      {"edit, two values", {"emails", "edit", "-i", "{} {}"}, "json format expected"},
      {"edit, array for a record", {"settings", "edit", "-i", "[1]"}, edit, true},
      {"edit, string for a number",
       {"settings", "edit", "-i", R"({"limit_bytes":"12"})"},
       edit,
       true},
      {"edit, negative size", {"settings", "edit", "-i", R"({"used_bytes":-1})"}, edit, true},
      {"edit, fraction", {"settings", "edit", "-i", R"({"limit_bytes":1.5})"}, edit, true},
      {"edit, size past 64 bits",
       {"settings", "edit", "-i", R"({"limit_bytes":18446744073709551616})"},
       edit,
       true},
      {"emails edit, ids not a list", {"emails", "edit", "-i", R"({"ids":"a"})"}, emailsEdit, true},
      {"emails edit, id a number", {"emails", "edit", "-i", R"({"ids":[1]})"}, emailsEdit, true},
      {"emails edit, operation an object",
       {"emails", "edit", "-i", R"({"operation":{}})"},
       emailsEdit,
       true},
      {"add, object",
       {"wl-senders", "add", "-i", R"({"type":"email"})"},
       "input does not represent a JSON array"},
      {"delete, string",
       {"wl-recipients", "delete", "-i", R"("a@b.c")"},
       "input does not represent a JSON array"},
      {"add, number elements", {"wl-senders", "add", "-i", "[1]"}, wlUnmarshal, true},
      {"add, text after the array", {"wl-senders", "add", "-i", "[] more"}, wlUnmarshal, true},
      {"add, value a number",
       {"wl-recipients", "add", "-i", R"([{"type":"email","value":5}])"},
       wlUnmarshal,
       true},
      {"add, white space only", {"wl-senders", "add", "-i", " \n\t"}, "EOF"},
      {"delete, empty", {"wl-senders", "delete", "-i", ""}, "EOF"},
      {"add, not a token", {"wl-senders", "add", "-i", "nope"}, "", true},
      {"authusers add, a domain",
       {"wl-authusers", "add", "-i",
        R"([{"type":"email","value":"a@b.c"},{"type":"domain","value":"b.c"}])"},
       "only the 'email' type allowed in the request"},
      // "." and ".." would leave their path segment once the service normalises the path.
      {"remove .", {"settings", "remove", "."}, "settings remove request send: ", true},
      {"remove ..", {"settings", "rm", ".."}, "settings remove request send: ", true},
      {"settings edit ..",
       {"settings", "edit", "-a", "..", "-i", "{}"},
       "settings edit request build: ",
       true},
      {"emails edit .",
       {"emails", "edit", "-a", ".", "-i", R"({"ids":["x"]})"},
       "emails edit request build: ",
       true},
      {"emails show id ..", {"emails", "show", ".."}, "emails show request build: ", true},
      {"emails show account .",
       {"emails", "show", "-a", ".", "e1"},
       "emails show request build: ",
       true},
      {"so limit id ..",
       {"so", "limit", "set", "--id", "..", "--so-type", "account", "--limit", "5"},
       "failed to update limit for sender object: ",
       true},
      {"so limit id .",
       {"so", "limit", "set", "--id", ".", "--so-type", "domain", "--limit", "0"},
       "failed to update limit for sender object: ",
       true},
      // Empty names.
      {"edit, empty account",
       {"settings", "edit", "-a", "", "-i", "{}"},
       "account name shouldn't be empty"},
      {"show, empty account",
       {"emails", "show", "-a", "", "e1"},
       "show account name shouldn't be empty"},
      // Bad flag values.
      {"boolean",
       {"accounts", "list", "--json=maybe"},
       R"(invalid argument "maybe" for "--json" flag: )",
       true,
       false},
      {"integer",
       {"so", "stats", "--limit=ten"},
       R"(invalid argument "ten" for "--limit" flag: )",
       true,
       false},
      {"integer past 64 bits",
       {"so", "server-settings", "set", "--account=9223372036854775808"},
       R"(invalid argument "9223372036854775808" for "--account" flag: )",
       true,
       false},
      {"limit below -1",
       {"so", "limit", "set", "--id", "a", "--so-type", "account", "--limit=-2"},
       "limit must be a positive integer number"},
      {"unknown sender-object type",
       {"so", "limit", "set", "--id", "a", "--so-type", "planet", "--limit", "1"},
       "wrong value for --so-type: planet\n\t --help (-h) for help"},
      // The defaults are read before the flags are judged, so one request goes out.
      {"default limit below -1",
       {"so", "server-settings", "set", "--domain=-2"},
       "limit must be a positive integer number",
       false,
       true,
       1},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.setDefaultReply(Reply::json(200, R"({"account":5,"domain":20,"limit_mode":1})"));
    const RunResult result = runCli(server, c.args);
    EXPECT_EQ(result.exitCode, 1) << result.describe();
    EXPECT_TEXT(result.out, c.hookRuns ? socketNotice(server) : "");
    const std::string line = "Error: " + c.error;
    if (c.prefixOnly) {
      EXPECT_TRUE(result.err.starts_with(line)) << escaped(result.err) << "\nexpected " << line;
      EXPECT_GT(result.err.size(), line.size() + 1) << "the cause is missing";
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << escaped(result.err);
    } else {
      EXPECT_TEXT(result.err, line + "\n");
    }
    EXPECT_EQ(server.requests().size(), c.sent);
  }
}

struct PassCase {
  const char* name;
  std::vector<std::string> args;
  Reply reply;
  std::string method;
  std::string target;
  std::string body;
  std::string out;  // after the socket notice
  std::string err;
  bool terminal = false;  // both outputs on a terminal
};

TEST(OddInput, ReachesTheServiceEncodedAndComesBackAsTheOutputRulesSay) {
  const std::string big = [] {
    const std::string head = R"([{"type":"email","value":")";
    const std::string tail = R"("}])";
    return head + std::string(kLongestArgument - head.size() - tail.size(), 'a') + tail;
  }();
  ASSERT_EQ(big.size(), kLongestArgument);
  const std::string bigEdit = [] {
    const std::string head = R"({"state":")";
    const std::string tail = R"("})";
    return head + std::string(kLongestArgument - head.size() - tail.size(), 's') + tail;
  }();

  // Strings the service sends: NUL, HTML-significant characters, a line separator, non-ASCII
  // text and a byte that is not UTF-8.
  const std::string oddList =
      "{\"success\":true,\"emails\":[\"a\\u0000b\",\"<x>&\",\"\\u2028\",\"j\xC3\xB6rg\","
      "\"\xFF\"],\"domains\":[]}";
  const std::string oddListJson =
      "{\n \t\"success\": true,\n \t\"emails\": [\n \t\t\"a\\u0000b\",\n"
      " \t\t\"\\u003cx\\u003e\\u0026\",\n \t\t\"\\u2028\",\n \t\t\"j\xC3\xB6rg\",\n"
      " \t\t\"\xEF\xBF\xBD\"\n \t],\n \t\"domains\": []\n }\n";
  const std::string oddListText =
      "EMAILS\na\0b\n<x>&\n\xE2\x80\xA8\nj\xC3\xB6rg\n\xEF\xBF\xBD\n\nDOMAINS\nNo available data\n\n"s;
  const std::string oddListOnTerminal =
      "EMAILS\n\"a\\x00b\"\n<x>&\n\"\\u2028\"\nj\xC3\xB6rg\n\xEF\xBF\xBD\n\nDOMAINS\nNo available "
      "data\n\n";

  const std::vector<PassCase> cases = {
      {"an argument as long as one may be",
       {"wl-senders", "add", "--input", big},
       Reply::json(200, "{}"),
       "POST",
       "/quarantine/api/v1/whitelist/sender/add",
       big,
       "OK\n",
       ""},
      {"a long edit input",
       {"settings", "edit", "-a", "bob", "-i", bigEdit},
       Reply::status(500),
       "PUT",
       "/quarantine/api/v1/accounts/bob/settings",
       R"({"name":"bob","limit_bytes":0,"used_bytes":0,"state":")" +
           bigEdit.substr(10, bigEdit.size() - 12) + R"("})",
       "",
       "Error: something went wrong: 500 Internal Server Error\n"},
      {"NUL inside a JSON string",
       {"wl-recipients", "delete", "-i", R"([{"type":"email","value":"a\u0000b"}])"},
       Reply::json(200, "{}"),
       "POST",
       "/quarantine/api/v1/whitelist/recipient/remove",
       R"([{"type":"email","value":"a\u0000b"}])",
       "OK\n",
       ""},
      {"invalid UTF-8 and HTML characters in the input",
       {"wl-senders", "add", "-i", "[{\"type\":\"email\",\"value\":\"j\xC3\xB6rg\xFF<&>\"}]"},
       Reply::json(200, "{}"),
       "POST",
       "/quarantine/api/v1/whitelist/sender/add",
       "[{\"type\":\"email\",\"value\":\"j\xC3\xB6rg\xEF\xBF\xBD\\u003c\\u0026\\u003e\"}]",
       "OK\n",
       ""},
      {"non-ASCII and invalid UTF-8 in an account name",
       {"settings", "remove", "bj\xC3\xB8rn \xFF/"},
       Reply::status(200),
       "DELETE",
       "/quarantine/api/v1/accounts/bj%C3%B8rn%20%FF%2F/settings",
       "",
       "",
       "OK\n"},
      {"non-ASCII identifiers in the query and the body",
       {"emails", "edit", "-i",
        "{\"ids\":[\"\xC3\xBC 1\",\"a\\u0000\"],\"operation\":\"release\"}"},
       Reply::status(200),
       "PUT",
       "/quarantine/api/v1/accounts/root/emails?ids=%C3%BC+1&ids=a%00&operation=release",
       "{\"ids\":[\"\xC3\xBC 1\",\"a\\u0000\"],\"operation\":\"release\"}",
       "",
       "OK\n"},
      {"non-ASCII account in the list query",
       {"emails", "list", "--json", "-a", "j\xC3\xB6rg \xFF"},
       Reply::json(200, R"({"items":[],"max_count":0})"),
       "GET",
       "/quarantine/api/v1/accounts/root/emails?account_name=j%C3%B6rg+%FF",
       "",
       "{\n \t\"items\": [],\n \t\"max_count\": 0\n }\n",
       ""},
      {"odd strings from the service as JSON",
       {"wl-senders", "list", "--json"},
       Reply::json(200, oddList),
       "GET",
       "/quarantine/api/v1/whitelist/sender",
       "",
       oddListJson,
       ""},
      {"odd strings from the service as text",
       {"wl-senders", "list"},
       Reply::json(200, oddList),
       "GET",
       "/quarantine/api/v1/whitelist/sender",
       "",
       oddListText,
       ""},
      {"odd strings from the service as text on a terminal",
       {"wl-senders", "list"},
       Reply::json(200, oddList),
       "GET",
       "/quarantine/api/v1/whitelist/sender",
       "",
       oddListOnTerminal,
       "",
       true},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({c.reply});
    RunOptions options = cliOptions(server, c.args);
    options.stdoutTerminal = options.stderrTerminal = c.terminal;
    // A UTF-8 terminal: the C locale would escape every non-ASCII character.
    if (c.terminal) options.env["LANG"] = "C.UTF-8";
    const RunResult result = run(options);
    const bool failed = c.err.starts_with("Error:");
    EXPECT_EQ(result.exitCode, failed ? 1 : 0) << result.describe();
    EXPECT_TEXT(result.out, socketNotice(server) + c.out);
    EXPECT_TEXT(result.err, c.err);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    expectRequest(requests[0], c.method, c.target, c.body);
  }
}

// Input and answers that need more memory than the process may have: under a limit on its address
// space, far above what a run needs but below what these take, each run ends with the error of the
// step that ran out and status 1, never with an abort, and sends nothing it could not make whole.
TEST(OutOfMemory, EndsWithTheStepsErrorNotAnAbort) {
  const std::string prlimit = "/usr/bin/prlimit";
  if (::access(prlimit.c_str(), X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized hv-cli maps far more address space than any such limit";
#elif defined(__has_feature)  // clang's way of saying the same
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitized hv-cli maps far more address space than any such limit";
#endif
#endif
  constexpr std::size_t kLimit = 32 << 20;  // a short run needs less than 8 MiB of address space
  // Texts that grow sixfold in a JSON body (\u003c) and threefold in a query (%3C).
  const std::string swelling(1000, '<');
  auto repeated = [](std::size_t times, const std::string& head, const std::string& item,
                     const std::string& tail) {
    std::string text = head;
    for (std::size_t i = 0; i < times; ++i) text.append(i > 0 ? "," : "").append(item);
    return text + tail;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string err;
    std::size_t sent = 0;
  };
  const std::vector<Case> cases = {
      {"a short run fits", {"emails", "edit", "-i", "-"}, R"({"ids":["a"]})", "OK\n", 1},
      {"standard input larger than the limit",
       {"wl-senders", "delete", "-i", "-"},
       std::string(40 << 20, ' '),
       "Error: read standard input: out of memory\n"},
      {"emails edit, query and body",
       {"emails", "edit", "-i", "-"},
       repeated(4000, R"({"ids":[)", "\"" + swelling + "\"", R"(],"operation":"delete"})"),
       "Error: emails edit template unmarshal input: out of memory\n"},
      {"whitelist add, body",
       {"wl-senders", "add", "-i", "-"},
       repeated(4000, "[", R"({"type":"email","value":")" + swelling + "\"}", "]"),
       "Error: whitelist senders senders or recipients add unmarshal input: out of memory\n"},
      {"settings edit, body",
       {"settings", "edit", "-i", "-"},
       R"({"state":")" + std::string(4 << 20, '<') + "\"}",
       "Error: settings edit marshal: out of memory\n"},
      // Three bytes of answer per email, some two hundred bytes of record.
      {"emails list, answer",
       {"emails", "list"},
       "",
       "Error: email list response body decode: out of memory\n",
       1},
  };
  const std::string answer = repeated(1'000'000, R"({"items":[)", "{}", "]}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.setDefaultReply(Reply::json(200, answer));
    RunOptions options =
        cliOptions(server, {"--as=" + std::to_string(kLimit), "--", HV_CLI_BINARY});
    options.program = prlimit;
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    options.input = c.input;
    const RunResult result = run(options);
    const bool failed = c.err.starts_with("Error:");
    EXPECT_EQ(result.exitCode, failed ? 1 : 0) << result.describe();
    EXPECT_TEXT(result.out, socketNotice(server));
    EXPECT_TEXT(result.err, c.err);
    EXPECT_EQ(server.requests().size(), c.sent);
  }
}

}  // namespace
}  // namespace hv::test
