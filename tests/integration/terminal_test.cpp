// What a person at a terminal sees of text the service sent: its control characters, C1 controls
// and bidirectional overrides made visible, on standard output and standard error alike, while the
// program's own lines stay as they are. A pipe gets the exact bytes, and each stream is judged on
// its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

// As written in a JSON string, as decoded, and as a terminal shows it.
constexpr std::string_view kHostileJson = R"(\u001b[31mred\r\nfake\u0007\u009b\u202e)";
const std::string kHostile = "\x1b[31mred\r\nfake\x07\xc2\x9b\xe2\x80\xae";
const std::string kShown = "\\x1b[31mred\\r\\nfake\\a\\u009b\\u202e";

std::string withHostile(std::string_view json) {
  std::string text(json);
  for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, kHostileJson);
    at += kHostileJson.size();
  }
  return text;
}

struct Streams {
  std::string out;  // after the socket notice
  std::string err;
};

struct TerminalCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<Reply> replies;
  int exitCode;
  Streams pipe;
  Streams terminal;
};

std::string emailsList(const std::string& value) {
  return "\nEmail_ID\t e1 \nSize_Bytes\t 1 \nAccount_Name\t acc \nRecipients\t " + value +
         " \nSubject        \t " + value + "\n\n" + std::string(110, '-') + "\nMax Count\t 1\n";
}

std::string emailsItem(const std::string& value, const std::string& body) {
  return "EmailID: e1\nSizeBytes: 1\nAccountName: acc\nSender: " + value +
         "\nRecipients: \nReceivedDate: 2\nSubject: " + value +
         "\n\nContent-Transfer-Encoding: []\nContent-Type: []\nDate: []\nFrom: []\n"
         "MIME-Version: []\nReceived: []\nTo: []\n\nX-Halvane-Filter-Action: []\n"
         "X-Halvane-Filter-Info: []\nX-Halvane-Filter-Score: []\nX-Mimeole: []\n"
         "X-Msmail-Priority: []\nX-Priority: []\nX-Failed-Recipients: []\n\nBody: " +
         body + "\n\n";
}

std::string accountsList(const std::string& name, std::size_t pad, const std::string& state) {
  return "Name      \t LimitBytes\t UsedBytes\t State\t\n" + name + std::string(pad, ' ') +
         " \t 1          \t 2          \t " + state + " \t\n\nMax Count 1\t \n";
}

std::vector<TerminalCase> cases() {
  const std::string detail = withHostile(
      R"({"email_id":"e1","size_bytes":1,"account_name":"acc","sender":"@","received_date":2,)"
      R"("header":{"Subject":["@"]},"body":"line one\nline two"})");
  const std::string statsBody = "[{\"name\":\"\xc2\x9b\xe2\x80\xae\"}]\n";
  const std::string defaults = "{\"account\":5,\n\"limit_mode\":1}";
  const std::string rawDefaults = "{\"account\":5}\x1b[2J\r";
  const std::string reason = "Bad\x1b[2J\x9b";
  const std::string refusal = "line1\nline2\x1b]0;title\x07";
  const std::string soType = "wrong value for --so-type: planet\n\t --help (-h) for help";
  return {
      {"emails list",
       {"emails", "list"},
       {Reply::json(200, withHostile(R"({"items":[{"email_id":"e1","size_bytes":1,)"
                                     R"("account_name":"acc","recipients":["@"],)"
                                     R"("subject":"@"}],"max_count":1})"))},
       0,
       {emailsList(kHostile), ""},
       {emailsList(kShown), ""}},
      {"accounts list, padded to what is shown",
       {"accounts", "list"},
       {Reply::json(200, withHostile(R"({"items":[{"name":"a\u001bb","limit_bytes":1,)"
                                     R"("used_bytes":2,"state":"@"}],"max_count":1})"))},
       0,
       {accountsList("a\x1b"
                     "b",
                     7, kHostile),
        ""},
       {accountsList("a\\x1bb", 4, kShown), ""}},
      {"emails show",
       {"emails", "show", "e1"},
       {Reply::json(200, detail)},
       0,
       {emailsItem(kHostile, "line one\nline two"), ""},
       {emailsItem(kShown, "line one\\nline two"), ""}},
      {"emails show as JSON, escaped alike",
       {"emails", "show", "--json", "e1"},
       {Reply::json(200, R"({"sender":"\u001b\u009b"})")},
       0,
       {"{\n \t\"sender\": \"\\u001b\xc2\x9b\",\n \t\"received_date\": 0,\n \t\"header\": null,\n"
        " \t\"body\": \"\"\n }\n",
        ""},
       {"{\n \t\"sender\": \"\\u001b\xc2\x9b\",\n \t\"received_date\": 0,\n \t\"header\": null,\n"
        " \t\"body\": \"\"\n }\n",
        ""}},
      {"whitelist list",
       {"wl-senders", "list"},
       {Reply::json(200, withHostile(R"({"emails":["@"],"domains":null})"))},
       0,
       {"EMAILS\n" + kHostile + "\n\nDOMAINS\nNo available data\n\n", ""},
       {"EMAILS\n" + kShown + "\n\nDOMAINS\nNo available data\n\n", ""}},
      {"so stats, the body as sent",
       {"so", "stats"},
       {Reply::json(200, statsBody)},
       0,
       {"{\"accounts\": " + statsBody + "}\n", ""},
       {"{\"accounts\": [{\"name\":\"\\u009b\\u202e\"}]\\n}\n", ""}},
      {"so server-settings set, nothing to update",
       {"so", "server-settings", "set", "--account=5"},
       {Reply::json(200, defaults)},
       0,
       {"Nothing to update, current limits is:\n" + defaults + "\n", ""},
       {"Nothing to update, current limits is:\n{\"account\":5,\\n\"limit_mode\":1}\n", ""}},
      {"so server-settings, the defaults on standard error",
       {"so", "server-settings"},
       {Reply::json(200, rawDefaults)},
       0,
       {"", rawDefaults + "\n"},
       {"", "{\"account\":5}\\x1b[2J\\r\n"}},
      {"reason phrase",
       {"settings", "remove", "bob"},
       {Reply::status(500, reason)},
       1,
       {"", "Error: something went wrong: 500 " + reason + "\n"},
       {"", "Error: something went wrong: 500 Bad\\x1b[2J\\x9b\n"}},
      {"whitelist refusal body",
       {"wl-senders", "add", "-i", "[]"},
       {Reply::status(400).body(refusal)},
       1,
       {"", "Error: something went wrong: 400 Bad Request " + refusal + "\n"},
       {"", "Error: something went wrong: 400 Bad Request line1\\nline2\\x1b]0;title\\a\n"}},
      {"an error laid out on two lines of its own",
       {"so", "limit", "set", "--id", "a", "--so-type", "planet", "--limit", "1"},
       {},
       1,
       {"", "Error: " + soType + "\n"},
       {"", "Error: " + soType + "\n"}},
  };
}

TEST(Terminal, ServiceTextIsMadeVisibleOnATerminalAndExactElsewhere) {
  for (const TerminalCase& c : cases()) {
    for (const bool outTerminal : {false, true}) {
      for (const bool errTerminal : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (outTerminal ? ", stdout terminal" : ", stdout pipe") +
                     (errTerminal ? ", stderr terminal" : ", stderr pipe"));
        ScriptedServer server(c.replies);
        RunOptions options = cliOptions(server, c.args);
        options.stdoutTerminal = outTerminal;
        options.stderrTerminal = errTerminal;
        const RunResult result = run(options);
        expectOutcome(result, c.exitCode,
                      "using socket: " + server.socketPath() + "\n" +
                          (outTerminal ? c.terminal.out : c.pipe.out),
                      errTerminal ? c.terminal.err : c.pipe.err);
        EXPECT_EQ(server.requests().size(), c.replies.size());
      }
    }
  }
}

}  // namespace
}  // namespace hv::test
