// What a person at a terminal sees of text the service sent: each value shown as its kind says
// (a name quoted when anything in it is escaped, a line with its controls and line ends escaped, a
// body line by line, JSON still JSON), on standard output and standard error alike, while the
// program's own lines stay as they are. A pipe gets the exact bytes, and each stream is judged on
// its own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "support/harness.hpp"

namespace hv::test {
namespace {

// As written in a JSON string, as decoded, and as a terminal shows it.
constexpr std::string_view kHostileJson = R"(\u001b[31mred\r\nfake\u0007\u009b\u202e)";
const std::string kHostile = "\x1b[31mred\r\nfake\x07\xc2\x9b\xe2\x80\xae";
const std::string kShown = "\\x1b[31mred\\r\\nfake\\a\\u009b\\u202e";
const std::string kShownName = "\"" + kShown + "\"";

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

// The rule of the list is as wide as an 80-column terminal there.
std::string emailsList(const std::string& recipient, const std::string& subject,
                       bool terminal = false) {
  return "\nEmail_ID\t e1 \nSize_Bytes\t 1 \nAccount_Name\t acc \nRecipients\t " + recipient +
         " \nSubject        \t " + subject + "\n\n" + std::string(terminal ? 80 : 110, '-') +
         "\nMax Count\t 1\n";
}

// A body as a terminal shows it: from the row after its label, each line behind a gutter, its
// tabs (in these ASCII lines) as the spaces that reach the same columns without the gutter.
std::string gutter(const std::string& body) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = body.find('\n', start);
    std::string line;
    for (const char c : body.substr(start, end - start)) {
      if (c == '\t') {
        line.append(8 - line.size() % 8, ' ');
      } else {
        line += c;
      }
    }
    out += line.empty() ? "\n|" : "\n| " + line;
    if (end == std::string::npos) break;
    start = end + 1;
    // The line end of the last line ends it; no empty line follows.
    if (start == body.size()) break;
  }
  return out;
}

std::string emailsItem(const std::string& sender, const std::string& subject,
                       const std::string& body, bool terminal = false) {
  return "EmailID: e1\nSizeBytes: 1\nAccountName: acc\nSender: " + sender +
         "\nRecipients: \nReceivedDate: 2\nSubject: " + subject +
         "\n\nContent-Transfer-Encoding: []\nContent-Type: []\nDate: []\nFrom: []\n"
         "MIME-Version: []\nReceived: []\nTo: []\n\nX-Halvane-Filter-Action: []\n"
         "X-Halvane-Filter-Info: []\nX-Halvane-Filter-Score: []\nX-Mimeole: []\n"
         "X-Msmail-Priority: []\nX-Priority: []\nX-Failed-Recipients: []\n\nBody:" +
         (terminal ? gutter(body) : " " + body) + "\n\n";
}

std::string accountsList(const std::string& name, std::size_t pad, const std::string& state) {
  return "Name      \t LimitBytes\t UsedBytes\t State\t\n" + name + std::string(pad, ' ') +
         " \t 1          \t 2          \t " + state + " \t\n\nMax Count 1\t \n";
}

// text with a fold between the first place `before` and `after` meet.
std::string folded(std::string text, const std::string& before, const std::string& after) {
  return text.replace(text.find(before + after), before.size() + after.size(),
                      before + "\n    " + after);
}

std::string repeated(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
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
  const std::string prettyRefusal = "{\n\t\"error\": \"bad\"\n}\n";
  const std::string soType = "wrong value for --so-type: planet\n\t --help (-h) for help";
  return {
      {"emails list",
       {"emails", "list"},
       {Reply::json(200, withHostile(R"({"items":[{"email_id":"e1","size_bytes":1,)"
                                     R"("account_name":"acc","recipients":["@"],)"
                                     R"("subject":"@"}],"max_count":1})"))},
       0,
       {emailsList(kHostile, kHostile), ""},
       {emailsList(kShownName, kShown, true), ""}},
      {"accounts list, padded to what is shown",
       {"accounts", "list"},
       {Reply::json(200, withHostile(R"({"items":[{"name":"a\u001bb","limit_bytes":1,)"
                                     R"("used_bytes":2,"state":"@"}],"max_count":1})"))},
       0,
       {accountsList("a\x1b"
                     "b",
                     7, kHostile),
        ""},
       // The row passes 80 columns: the rest goes on behind an indent.
       {folded(accountsList("\"a\\x1bb\"", 2, kShownName), "\\u2", "02e"), ""}},
      {"emails show",
       {"emails", "show", "e1"},
       {Reply::json(200, detail)},
       0,
       {emailsItem(kHostile, kHostile, "line one\nline two"), ""},
       {emailsItem(kShownName, kShown, "line one\nline two", true), ""}},
      {"emails show as JSON, escaped alike",
       {"emails", "show", "--json", "e1"},
       {Reply::json(200, R"({"sender":"\u001b\u009b"})")},
       0,
       {"{\n \t\"sender\": \"\\u001b\xc2\x9b\",\n \t\"received_date\": 0,\n \t\"header\": null,\n"
        " \t\"body\": \"\"\n }\n",
        ""},
       {"{\n \t\"sender\": \"\\u001b\\u009b\",\n \t\"received_date\": 0,\n \t\"header\": null,\n"
        " \t\"body\": \"\"\n }\n",
        ""}},
      {"whitelist list",
       {"wl-senders", "list"},
       {Reply::json(200, withHostile(R"({"emails":["@"],"domains":null})"))},
       0,
       {"EMAILS\n" + kHostile + "\n\nDOMAINS\nNo available data\n\n", ""},
       {"EMAILS\n" + kShownName + "\n\nDOMAINS\nNo available data\n\n", ""}},
      {"so stats, the body as sent",
       {"so", "stats"},
       {Reply::json(200, statsBody)},
       0,
       {"{\"accounts\": " + statsBody + "}\n", ""},
       {"{\"accounts\": [{\"name\":\"\\u009b\\u202e\"}]\n}\n", ""}},
      {"so server-settings set, nothing to update",
       {"so", "server-settings", "set", "--account=5"},
       {Reply::json(200, defaults)},
       0,
       {"Nothing to update, current limits is:\n" + defaults + "\n", ""},
       {"Nothing to update, current limits is:\n" + defaults + "\n", ""}},
      {"so server-settings, the defaults on standard error",
       {"so", "server-settings"},
       {Reply::json(200, rawDefaults)},
       0,
       {"", rawDefaults + "\n"},
       {"", "{\"account\":5}\\x1b[2J\n\n"}},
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
      {"whitelist refusal, a pretty body",
       {"wl-senders", "delete", "-i", "[]"},
       {Reply::status(400).body(prettyRefusal)},
       1,
       {"", "Error: something went wrong: 400 Bad Request " + prettyRefusal + "\n"},
       {"", "Error: something went wrong: 400 Bad Request {\\n\\t\"error\": \"bad\"\\n}\n"}},
      {"tabs in a reason phrase",
       {"settings", "remove", "bob"},
       {Reply::status(500, "Hi" + std::string(40, '\t') + "X-Forged: yes")},
       1,
       {"", "Error: something went wrong: 500 Hi" + std::string(40, '\t') + "X-Forged: yes\n"},
       {"", "Error: something went wrong: 500 Hi" + repeated("\\t", 22) + "\\\n    t" +
                repeated("\\t", 17) + "X-Forged: yes\n"}},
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
        options.env["LANG"] = "C.UTF-8";
        const RunResult result = run(options);
        expectOutcome(result, c.exitCode,
                      socketNotice(server) + (outTerminal ? c.terminal.out : c.pipe.out),
                      errTerminal ? c.terminal.err : c.pipe.err);
        EXPECT_EQ(server.requests().size(), c.replies.size());
      }
    }
  }
}

// One character class between "x" and "y" in a value, as the answer's JSON writes it, and what a
// terminal shows of the value as a name (the sender), a line (the subject, a header) and a body,
// and inside the JSON form's string.
struct ClassCase {
  const char* name;
  std::string json;
  std::string identifier;
  std::string line;
  std::string body;
  std::string jsonShown;
};

std::vector<ClassCase> classCases() {
  return {
      {"TAB", "\\t", "\"x\\ty\"", "x\\ty", "x\ty", "x\\ty"},
      {"LF", "\\n", "\"x\\ny\"", "x\\ny", "x\ny", "x\\ny"},
      {"CR LF", "\\r\\n", "\"x\\r\\ny\"", "x\\r\\ny", "x\r\ny", "x\\r\\ny"},
      {"lone CR", "\\r", "\"x\\ry\"", "x\\ry", "x\\ry", "x\\ry"},
      {"ESC sequence", "\\u001b[2J", "\"x\\x1b[2Jy\"", "x\\x1b[2Jy", "x\\x1b[2Jy", "x\\u001b[2Jy"},
      {"BEL and BS", "\\u0007\\b", "\"x\\a\\by\"", "x\\a\\by", "x\\a\\by", "x\\u0007\\u0008y"},
      {"DEL", "\\u007f", "\"x\\x7fy\"", "x\\x7fy", "x\\x7fy", "x\\u007fy"},
      {"C1 control", "\\u009b", "\"x\\u009by\"", "x\\u009by", "x\\u009by", "x\\u009by"},
      {"bidi override", "\\u202e", "\"x\\u202ey\"", "x\\u202ey", "x\\u202ey", "x\\u202ey"},
      {"bidi isolate", "\\u2068", "\"x\\u2068y\"", "x\\u2068y", "x\\u2068y", "x\\u2068y"},
      {"line separator", "\\u2028", "\"x\\u2028y\"", "x\\u2028y", "x\\u2028y", "x\\u2028y"},
      {"zero-width space", "\\u200b", "\"x\\u200by\"", "x\xe2\x80\x8by", "x\xe2\x80\x8by",
       "x\\u200by"},
      {"word joiner", "\\u2060", "\"x\\u2060y\"", "x\xe2\x81\xa0y", "x\xe2\x81\xa0y", "x\\u2060y"},
      {"byte order mark", "\\ufeff", "\"x\\ufeffy\"", "x\xef\xbb\xbfy", "x\xef\xbb\xbfy",
       "x\\ufeffy"},
      {"soft hyphen", "\\u00ad", "\"x\\u00ady\"", "x\xc2\xady", "x\xc2\xady", "x\\u00ady"},
      {"no-break space", "\\u00a0", "\"x\\u00a0y\"", "x\xc2\xa0y", "x\xc2\xa0y", "x\\u00a0y"},
      {"left-to-right mark", "\\u200e", "\"x\\u200ey\"", "x\xe2\x80\x8ey", "x\xe2\x80\x8ey",
       "x\\u200ey"},
      {"tag character", "\\udb40\\udc41", "\"x\\U000e0041y\"", "x\xf3\xa0\x81\x81y",
       "x\xf3\xa0\x81\x81y", "x\\udb40\\udc41y"},
      {"Hangul filler", "\\u3164", "\"x\\u3164y\"", "x\xe3\x85\xa4y", "x\xe3\x85\xa4y",
       "x\\u3164y"},
      {"zero-width joiner", "\\u200d", "\"x\\u200dy\"", "x\xe2\x80\x8dy", "x\xe2\x80\x8dy",
       "x\\u200dy"},
      {"variation selector", "\\ufe0f", "\"x\\ufe0fy\"", "x\xef\xb8\x8fy", "x\xef\xb8\x8fy",
       "x\\ufe0fy"},
      {"combining mark", "\\u0301", "x\xcc\x81y", "x\xcc\x81y", "x\xcc\x81y", "x\xcc\x81y"},
      {"Han, Hebrew, Arabic", "\\u6f22\\u05d0\\u0639", "x\xe6\xbc\xa2\xd7\x90\xd8\xb9y",
       "x\xe6\xbc\xa2\xd7\x90\xd8\xb9y", "x\xe6\xbc\xa2\xd7\x90\xd8\xb9y",
       "x\xe6\xbc\xa2\xd7\x90\xd8\xb9y"},
      {"backslash text", "\\\\x1b", "x\\x1by", "x\\x1by", "x\\x1by", "x\\\\x1by"},
  };
}

std::string emailWith(const std::string& json) {
  const std::string value = "x" + json + "y";
  return R"({"email_id":"e1","size_bytes":1,"account_name":"acc","sender":")" + value +
         R"(","received_date":2,"header":{"Subject":[")" + value + R"("],"From":[")" + value +
         R"("]},"body":")" + value + R"("})";
}

std::string emailShown(const std::string& identifier, const std::string& line,
                       const std::string& body, bool terminal) {
  std::string text = emailsItem(identifier, line, body, terminal);
  const std::string from = "\nFrom: []\n";
  text.replace(text.find(from), from.size(), "\nFrom: " + line + "\n");
  return text;
}

std::string decoded(const std::string& json) {
  return boost::json::value_to<std::string>(boost::json::parse("\"x" + json + "y\""));
}

RunResult runOn(const std::vector<std::string>& args, const Reply& reply, bool terminal,
                std::map<std::string, std::string> env = {}) {
  ScriptedServer server({reply});
  RunOptions options = cliOptions(server, args);
  options.stdoutTerminal = options.stderrTerminal = terminal;
  options.env.merge(env);
  options.env.emplace("LANG", "C.UTF-8");
  RunResult result = run(options);
  const std::string notice = socketNotice(server);
  EXPECT_TRUE(result.out.starts_with(notice)) << result.out;
  result.out.erase(0, notice.size());
  return result;
}

// Every character class in every kind of field, as the screen gets it, byte for byte; the pipe
// gets what the service sent; the JSON form on a terminal is JSON with the pipe's value.
TEST(Terminal, EachFieldKindShowsEachCharacterClass) {
  for (const ClassCase& c : classCases()) {
    SCOPED_TRACE(c.name);
    const Reply reply = Reply::json(200, emailWith(c.json));
    const std::vector<std::string> show = {"emails", "show", "e1"};
    const std::vector<std::string> showJson = {"emails", "show", "--json", "e1"};

    const RunResult screen = runOn(show, reply, true);
    EXPECT_EQ(screen.exitCode, 0) << screen.err;
    EXPECT_TEXT(screen.out, emailShown(c.identifier, c.line, c.body, true));
    const std::string raw = decoded(c.json);
    EXPECT_TEXT(runOn(show, reply, false).out, emailShown(raw, raw, raw, false));

    const RunResult jsonScreen = runOn(showJson, reply, true);
    const RunResult jsonPipe = runOn(showJson, reply, false);
    EXPECT_EQ(jsonScreen.exitCode, 0) << jsonScreen.err;
    EXPECT_EQ(boost::json::parse(jsonScreen.out), boost::json::parse(jsonPipe.out));
    EXPECT_NE(jsonScreen.out.find("\"sender\": \"" + c.jsonShown + "\""), std::string::npos)
        << jsonScreen.out;
  }
}

// A body reads line by line: its line feeds, the line ends of CR LF and its tab indents stay; a
// lone CR, which would write over the line, and an escape sequence are shown.
TEST(Terminal, AnEmailBodyReadsLineByLine) {
  const std::string body =
      "Dear customer,\r\n\r\nYour order:\r\n\tItem\t\tPrice\r\n\tWidget\t\t9.99\r\n"
      "Total due\rPAID IN FULL\n\x1b[8mhidden\x1b[0m \xe2\x80\xaeright-to-left\r\n";
  const std::string shown =
      "Dear customer,\r\n\r\nYour order:\r\n\tItem\t\tPrice\r\n\tWidget\t\t9.99\r\n"
      "Total due\\rPAID IN FULL\n\\x1b[8mhidden\\x1b[0m \\u202eright-to-left\r\n";
  boost::json::object email{
      {"email_id", "e1"},      {"size_bytes", 1},
      {"account_name", "acc"}, {"sender", "\xe2\x80\x8b"},
      {"received_date", 2},    {"header", {{"Subject", {"Order\tconfirmation"}}}},
      {"body", body}};
  const Reply reply = Reply::json(200, boost::json::serialize(email));
  const RunResult screen = runOn({"emails", "show", "e1"}, reply, true);
  EXPECT_TEXT(screen.out, emailsItem("\"\\u200b\"", "Order\\tconfirmation", shown, true));
  const RunResult pipe = runOn({"emails", "show", "e1"}, reply, false);
  EXPECT_TEXT(pipe.out, emailsItem("\xe2\x80\x8b", "Order\tconfirmation", body));
}

// A name with wide characters is padded to the columns it takes on a terminal.
TEST(Terminal, AccountsTablePadsByColumnsOnATerminalOnly) {
  const Reply reply = Reply::json(
      200, R"({"items":[{"name":"\u5c71\u7530","limit_bytes":1,"used_bytes":2,"state":"active"}],)"
           R"("max_count":1})");
  const std::string name = "\xe5\xb1\xb1\xe7\x94\xb0";
  EXPECT_TEXT(runOn({"accounts", "list"}, reply, true).out, accountsList(name, 6, "active"));
  EXPECT_TEXT(runOn({"accounts", "list"}, reply, false).out, accountsList(name, 8, "active"));
}

// An error quoting a very long URL shows its start and end on a terminal; a pipe gets it whole.
TEST(Terminal, ALongUrlInAnErrorIsCutOnATerminalOnly) {
  std::string input = R"({"ids":[)";
  std::string query;
  for (int i = 0; i < 3000; ++i) {
    input += (i == 0 ? "\"" : ",\"") + std::to_string(100000 + i) + "\"";
    query += "ids=" + std::to_string(100000 + i) + "&";
  }
  input += R"(],"operation":"release"})";
  const std::string url =
      "http://localhost/quarantine/api/v1/accounts/root/emails?" + query + "operation=release";
  const std::vector<std::string> args = {"emails", "edit", "-i", input};

  const RunResult pipe = runOn(args, Reply::closeWithoutAnswer(), false);
  EXPECT_EQ(pipe.exitCode, 1);
  EXPECT_NE(pipe.err.find("\"" + url + "\""), std::string::npos) << pipe.err.substr(0, 200);

  RunResult screen = runOn(args, Reply::closeWithoutAnswer(), true);
  EXPECT_EQ(screen.exitCode, 1);
  // Folded to the terminal's rows; the text without the folds is the line.
  for (std::size_t at = screen.err.find("\n    "); at != std::string::npos;
       at = screen.err.find("\n    ", at)) {
    screen.err.erase(at, 5);
  }
  const std::string cut = "\"" + url.substr(0, 256) + " [... " +
                          std::to_string(url.size() - 256 - 128) + " bytes left out ...] " +
                          url.substr(url.size() - 128) + "\"";
  EXPECT_NE(screen.err.find(cut), std::string::npos) << screen.err;
  EXPECT_LT(screen.err.size(), 600u);
}

// A locale of an 8-bit character set, and the C locale, get no byte above ASCII from the service;
// UTF-8 locales get the characters.
TEST(Terminal, AnEightBitLocaleGetsEveryNonAsciiByteEscaped) {
  const Reply reply =
      Reply::json(200, R"({"emails":["j\u00f6rg@example.com"],"domains":["\u00db.example"]})");
  const std::vector<std::string> args = {"wl-senders", "list"};
  const auto listing = [](const std::string& email, const std::string& domain) {
    return "EMAILS\n" + email + "\n\nDOMAINS\n" + domain + "\n";
  };
  const std::string raw = listing("j\xc3\xb6rg@example.com", "\xc3\x9b.example");
  for (const auto& [variable, value] :
       std::vector<std::pair<std::string, std::string>>{{"LC_ALL", "en_US.ISO-8859-1"},
                                                        {"LC_CTYPE", "de_DE.ISO-8859-15@euro"},
                                                        {"LANG", "en_US"},
                                                        {"LC_ALL", "C"},
                                                        {"LC_ALL", "POSIX"},
                                                        {"LANG", ""}}) {
    SCOPED_TRACE(variable + "=" + value);
    EXPECT_TEXT(runOn(args, reply, true, {{variable, value}}).out,
                listing("\"j\\u00f6rg@example.com\"", "\"\\u00db.example\""));
    EXPECT_TEXT(runOn(args, reply, false, {{variable, value}}).out, raw);
  }
  for (const std::string value : {"C.UTF-8", "en_US.UTF-8"}) {
    SCOPED_TRACE(value);
    EXPECT_TEXT(runOn(args, reply, true, {{"LC_ALL", value}}).out, raw);
  }
  // LC_ALL comes before LANG.
  EXPECT_TEXT(runOn(args, reply, true, {{"LC_ALL", "C.UTF-8"}, {"LANG", "en_US.ISO-8859-1"}}).out,
              raw);
}

}  // namespace
}  // namespace hv::test
