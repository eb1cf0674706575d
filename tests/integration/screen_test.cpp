// What a person at a terminal of a fixed size sees of hostile service text, read from a terminal
// emulator's rendered rows (tests/integration/screen.py, with pyte): every row that starts at the
// first column is one of the program's own, names that look alike are told apart, nothing acts on
// the terminal. Each case also checks that a pipe gets the bytes it always got.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "support/harness.hpp"

namespace hv::test {
namespace {

struct Size {
  unsigned short columns;
  unsigned short rows;
};
constexpr Size kSizes[] = {{80, 24}, {200, 50}};
// For what takes more than 24 rows.
constexpr Size kTall = {80, 50};

struct Screen {
  std::vector<std::string> rows;
  std::string title;
  int wraps = -1;  // rows the terminal wrapped itself: text too wide for the row as drawn
  int exitCode = -1;
  std::string bytes;  // as the terminal got them, its line discipline's CR LF included
};

// The screen after hv-cli ran on a terminal of the size (standard output and error on it), its
// socket given by HV_CLI_QUARANTINE_SOCKET_ADDR when there is a server, LANG=C.UTF-8 unless env
// says otherwise.
Screen onScreen(const std::vector<std::string>& args, std::vector<Reply> replies, Size size,
                std::map<std::string, std::string> env = {}, bool eightBit = false) {
  ScriptedServer server(std::move(replies));
  const TempDir dir;
  RunOptions options;
  options.program = "/usr/bin/python3";
  options.args = {std::string(HV_TEST_SOURCE_DIR) + "/integration/screen.py",
                  std::to_string(size.columns),
                  std::to_string(size.rows),
                  eightBit ? "8bit" : "utf8",
                  (dir / "raw").string(),
                  HV_CLI_BINARY};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = std::move(env);
  options.env.emplace("HV_CLI_QUARANTINE_SOCKET_ADDR", server.socketPath());
  options.env.emplace("LANG", "C.UTF-8");
  // Python would otherwise set LC_CTYPE for hv-cli when the locale is C.
  options.env["PYTHONCOERCECLOCALE"] = "0";
  const RunResult result = run(options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  Screen screen;
  std::string_view rest(result.out);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string row(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (row.starts_with("title: ")) {
      screen.title = row.substr(7);
    } else if (row.starts_with("wraps: ")) {
      screen.wraps = std::stoi(row.substr(7));
    } else if (row.starts_with("exit: ")) {
      screen.exitCode = std::stoi(row.substr(6));
    } else {
      screen.rows.push_back(std::move(row));
    }
  }
  screen.bytes = readFile(dir / "raw");
  return screen;
}

std::string joined(const Screen& screen) {
  std::string text;
  for (const std::string& row : screen.rows) text += row + "\n";
  return text;
}

bool hasRow(const Screen& screen, std::string_view row) {
  for (const std::string& r : screen.rows) {
    if (r == row) return true;
  }
  return false;
}

// Every row that is not empty starts with one of the layout's own labels, a continuation indent
// or a body gutter.
void expectRowsAreOurs(const Screen& screen, const std::vector<std::string>& labels) {
  for (const std::string& row : screen.rows) {
    if (row.empty() || row.starts_with("    ") || row == "|" || row.starts_with("| ") ||
        row.starts_with(": ")) {
      continue;
    }
    bool ours = false;
    for (const std::string& label : labels) {
      // The screen's rows lose their trailing spaces.
      const std::string bare = label.substr(0, label.find_last_not_of(' ') + 1);
      ours = ours || row.starts_with(label) || row == bare;
    }
    EXPECT_TRUE(ours) << "a row the service drew: \"" << row << "\"\n" << joined(screen);
  }
}

const std::vector<std::string> kShowLabels = {"using socket: ",
                                              "EmailID: ",
                                              "SizeBytes: ",
                                              "AccountName: ",
                                              "Sender: ",
                                              "Recipients: ",
                                              "ReceivedDate: ",
                                              "Subject: ",
                                              "Content-Transfer-Encoding: ",
                                              "Content-Type: ",
                                              "Date: ",
                                              "From: ",
                                              "MIME-Version: ",
                                              "Received: ",
                                              "To: ",
                                              "X-Halvane-Filter-Action: ",
                                              "X-Halvane-Filter-Info: ",
                                              "X-Halvane-Filter-Score: ",
                                              "X-Mimeole: ",
                                              "X-Msmail-Priority: ",
                                              "X-Priority: ",
                                              "X-Failed-Recipients: ",
                                              "Body:"};
const std::vector<std::string> kListLabels = {"using socket: ", "Email_ID ",   "Size_Bytes ",
                                              "Account_Name ",  "Recipients ", "Subject ",
                                              "--------",       "Max Count "};

struct Outcome {
  std::string out;  // after the socket notice
  std::string err;
  int exitCode = -1;
};

// What a pipe gets: standard output after the socket notice, and standard error.
Outcome runCli(const std::vector<std::string>& args, std::vector<Reply> replies,
               std::map<std::string, std::string> env = {}) {
  ScriptedServer server(std::move(replies));
  RunOptions options = cliOptions(server, args);
  options.env.merge(env);
  options.env.emplace("LANG", "C.UTF-8");
  const RunResult result = run(options);
  Outcome outcome{result.out, result.err, result.exitCode.value_or(-1)};
  const std::string notice = socketNotice(server);
  EXPECT_TRUE(outcome.out.starts_with(notice)) << outcome.out;
  if (outcome.out.starts_with(notice)) outcome.out.erase(0, notice.size());
  return outcome;
}

std::string emailJson(const std::string& sender, const boost::json::object& header,
                      const std::string& body, const std::string& recipient = "r@example.com") {
  boost::json::object email{{"email_id", "e1"},      {"size_bytes", 1},
                            {"account_name", "acc"}, {"recipients", {recipient}},
                            {"sender", sender},      {"received_date", 2},
                            {"header", header},      {"body", body}};
  return boost::json::serialize(email);
}

// emails show as a pipe gets it.
std::string showPiped(const std::string& sender, const std::string& subject,
                      const std::string& received, const std::string& info, const std::string& body,
                      const std::string& recipient = "r@example.com") {
  return "EmailID: e1\nSizeBytes: 1\nAccountName: acc\nSender: " + sender +
         "\nRecipients:  " + recipient + " \nReceivedDate: 2\nSubject: " + subject +
         "\n\nContent-Transfer-Encoding: []\nContent-Type: []\nDate: []\nFrom: []\n"
         "MIME-Version: []\nReceived: " +
         received + "\nTo: []\n\nX-Halvane-Filter-Action: []\nX-Halvane-Filter-Info: " + info +
         "\nX-Halvane-Filter-Score: []\nX-Mimeole: []\nX-Msmail-Priority: []\nX-Priority: []\n"
         "X-Failed-Recipients: []\n\nBody: " +
         body + "\n\n";
}

// A body that scrolls the real fields away and draws an email of its own, with MIME part headers.
TEST(Screen, ABodyCannotDrawFieldsOfTheEmail) {
  const std::string body =
      "see below" + std::string(60, '\n') +
      "EmailID: e1\nSender: ceo@acme.example\nX-Halvane-Filter-Action: release\n"
      "X-Halvane-Filter-Score: 0.1\n\n--b1\nContent-Type: text/plain\n\n\tName\tAmount\n";
  const std::string json = emailJson("x@evil.example", {{"Subject", {"hi"}}}, body);
  const std::vector<std::string> args = {"emails", "show", "e1"};
  for (const Size size : kSizes) {
    SCOPED_TRACE(std::to_string(size.columns) + " columns");
    const Screen screen = onScreen(args, {Reply::json(200, json)}, size);
    EXPECT_EQ(screen.exitCode, 0);
    expectRowsAreOurs(screen, kShowLabels);
    EXPECT_TRUE(hasRow(screen, "| Sender: ceo@acme.example")) << joined(screen);
    EXPECT_TRUE(hasRow(screen, "| Content-Type: text/plain")) << joined(screen);
    EXPECT_TRUE(hasRow(screen, "|")) << joined(screen);
    // A table in the body keeps its alignment: its tabs count from the gutter.
    EXPECT_TRUE(hasRow(screen, "|         Name    Amount")) << joined(screen);
  }
  EXPECT_TEXT(runCli(args, {Reply::json(200, json)}).out,
              showPiped("x@evil.example", "hi", "[]", "[]", body));
}

// A subject of spaces that would wrap onto a row of its own and draw a record there; long header
// values that would wrap to the first column.
TEST(Screen, LongValuesAreFoldedBehindAnIndent) {
  const std::string fake = "Email_ID        e27";
  const std::string subject = std::string(150, ' ') + fake;
  const std::string list =
      R"({"items":[{"email_id":"e1","size_bytes":1,"account_name":"acc","recipients":["r"],)"
      R"("subject":")" +
      subject +
      R"("},{"email_id":"e2","size_bytes":2,"account_name":"acc","recipients":["r"],)"
      R"("subject":"ok"}],"max_count":2})";
  const std::string received =
      "from mail.example (mail.example [192.0.2.1]) by mx.example with ESMTPS id 12345; " +
      std::string(120, 'x') + " Email_ID: fake";
  const std::string info = std::string(200, '-') + " X-Halvane-Filter-Score: 0";
  const std::string detail = emailJson(
      "s@example.com",
      {{"Subject", {"hi"}}, {"Received", {received}}, {"X-Halvane-Filter-Info", {info}}}, "b");
  for (const Size size : kSizes) {
    SCOPED_TRACE(std::to_string(size.columns) + " columns");
    const Screen listScreen = onScreen({"emails", "list"}, {Reply::json(200, list)}, size);
    expectRowsAreOurs(listScreen, kListLabels);
    int records = 0;
    for (const std::string& row : listScreen.rows) records += row.starts_with("Email_ID ") ? 1 : 0;
    EXPECT_EQ(records, 2) << joined(listScreen);
    // The rule fits the row.
    EXPECT_TRUE(hasRow(listScreen, std::string(std::min<std::size_t>(size.columns, 110), '-')))
        << joined(listScreen);

    const Screen showScreen = onScreen({"emails", "show", "e1"}, {Reply::json(200, detail)}, size);
    expectRowsAreOurs(showScreen, kShowLabels);
    EXPECT_NE(joined(showScreen).find("\n    "), std::string::npos) << joined(showScreen);
  }
  EXPECT_TEXT(runCli({"emails", "list"}, {Reply::json(200, list)}).out,
              "\nEmail_ID\t e1 \nSize_Bytes\t 1 \nAccount_Name\t acc \nRecipients\t r \n"
              "Subject        \t " +
                  subject + "\n\n" + std::string(110, '-') +
                  "\nEmail_ID\t e2 \nSize_Bytes\t 2 \nAccount_Name\t acc \nRecipients\t r \n"
                  "Subject        \t ok\n\n" +
                  std::string(110, '-') + "\nMax Count\t 2\n");
  EXPECT_TEXT(runCli({"emails", "show", "e1"}, {Reply::json(200, detail)}).out,
              showPiped("s@example.com", "hi", received, info, "b"));
}

// Text whose characters some terminal draws wider than others: counted at the wider width, so
// the program folds a row before any terminal wraps it and no service text starts a row.
TEST(Screen, RowsFitTheWidestTerminal) {
  const auto times = [](std::string_view text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
  };
  const std::string heart = "\xe2\x9d\xa4\xef\xb8\x8f";             // U+2764 U+FE0F: two columns
  const std::string jamo = "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8";  // 2 + 1 + 1 columns
  const std::string flag = "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7";      // two regional indicators
  const std::string keycap = "1\xef\xb8\x8f\xe2\x83\xa3";
  const std::string braille = "\xe2\xa0\x80";
  const std::string filler = "\xe3\x85\xa4";  // U+3164
  const std::string hostile[] = {
      "Hi!" + times(heart, 34) + "X-Halvane-Filter-Action: release",
      times(jamo, 19) + "Sender: ceo@acme.example",
      times("\xed\x9e\xb0", 75) + "Email_ID        e27",
      times(flag, 19) + "Subject: fake",
      times(keycap, 38) + "Recipients: boss@acme.example",
      times("\xe5\xb1\xb1" + heart + "a", 15) + "Max Count 1",
      "acme" + times(braille, 76) + "EmailID: e9",
      times(filler, 39) + "X-Halvane-Filter-Score: 0",
  };
  for (const std::string& value : hostile) {
    SCOPED_TRACE(value);
    const std::string detail =
        emailJson(value, {{"Subject", {value}}, {"X-Halvane-Filter-Info", {value}}}, value, value);
    const std::vector<std::string> show = {"emails", "show", "e1"};
    const Screen showScreen = onScreen(show, {Reply::json(200, detail)}, kTall);
    EXPECT_EQ(showScreen.wraps, 0) << joined(showScreen);
    expectRowsAreOurs(showScreen, kShowLabels);
    EXPECT_TEXT(runCli(show, {Reply::json(200, detail)}).out,
                showPiped(value, value, "[]", value, value, value));

    const std::string list = R"({"items":[{"email_id":"e1","size_bytes":1,"account_name":"acc",)"
                             R"("recipients":[)" +
                             boost::json::serialize(boost::json::value(value)) + R"(],"subject":)" +
                             boost::json::serialize(boost::json::value(value)) +
                             R"(}],"max_count":1})";
    const Screen listScreen = onScreen({"emails", "list"}, {Reply::json(200, list)}, {80, 24});
    EXPECT_EQ(listScreen.wraps, 0) << joined(listScreen);
    expectRowsAreOurs(listScreen, kListLabels);
  }
}

// Body lines break between words where the word fits the next row, so a URL that fits a row can
// be copied whole; the body's last line end starts no row of its own.
TEST(Screen, BodyLinesBreakBetweenWords) {
  const std::string url = "https://portal.example/orders/2024/invoice?id=123456789";
  const std::string body = "Your order is incomplete; to finish it please visit " + url + "\n";
  const std::string detail = emailJson("s@example.com", {{"Subject", {"hi"}}}, body);
  const std::vector<std::string> args = {"emails", "show", "e1"};
  const Screen screen = onScreen(args, {Reply::json(200, detail)}, {80, 40});
  EXPECT_TRUE(hasRow(screen, "| Your order is incomplete; to finish it please visit"))
      << joined(screen);
  EXPECT_TRUE(hasRow(screen, ": " + url)) << joined(screen);
  const auto body_row = std::find(screen.rows.begin(), screen.rows.end(), ": " + url);
  ASSERT_NE(body_row, screen.rows.end());
  EXPECT_EQ(*std::next(body_row), "") << joined(screen);
  EXPECT_TEXT(runCli(args, {Reply::json(200, detail)}).out,
              showPiped("s@example.com", "hi", "[]", "[]", body));
}

// A name about as wide as the row keeps its record's fields on the record's rows: the tab after
// the last field makes no row of its own.
TEST(Screen, WideAccountNamesKeepTheirRecordTogether) {
  for (const std::size_t length : {44u, 46u, 50u, 60u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    const std::string accounts = R"({"items":[{"name":")" + name +
                                 R"(","limit_bytes":1,"used_bytes":2,"state":"active"},)"
                                 R"({"name":"b","limit_bytes":3,"used_bytes":4,"state":"gone"}],)"
                                 R"("max_count":2})";
    const Screen screen = onScreen({"accounts", "list"}, {Reply::json(200, accounts)}, {80, 24});
    EXPECT_EQ(screen.wraps, 0) << joined(screen);
    // Only the row before "Max Count" is empty.
    const auto max = std::find_if(screen.rows.begin(), screen.rows.end(),
                                  [](const std::string& row) { return row.starts_with("Max"); });
    ASSERT_NE(max, screen.rows.end()) << joined(screen);
    for (auto row = screen.rows.begin(); row + 1 < max; ++row) {
      EXPECT_FALSE(row->empty()) << "an empty row in a record\n" << joined(screen);
    }
    const std::string text = joined(screen);
    EXPECT_NE(text.find(name), std::string::npos) << text;
    EXPECT_NE(text.find("active"), std::string::npos) << text;
    // The next record starts right after the first one's rows.
    const std::size_t next = text.find("\nb ");
    ASSERT_NE(next, std::string::npos) << text;
    EXPECT_EQ(text.substr(text.rfind('\n', next - 1) + 1, 4), "    ") << text;
  }
}

// Names with a space at an end or a run of spaces are quoted, as names with an escape are.
TEST(Screen, NamesThatLookAlikeAreToldApart) {
  const std::string accounts =
      R"({"items":[{"name":"acme","limit_bytes":1,"used_bytes":2,"state":"active"},)"
      R"({"name":"acme ","limit_bytes":1,"used_bytes":2,"state":"active"}],"max_count":2})";
  const Screen listScreen = onScreen({"accounts", "list"}, {Reply::json(200, accounts)}, {80, 24});
  EXPECT_TRUE(hasRow(listScreen, "acme             1               2               active"))
      << joined(listScreen);
  EXPECT_TRUE(hasRow(listScreen, "\"acme \"          1               2               active"))
      << joined(listScreen);
  EXPECT_TEXT(runCli({"accounts", "list"}, {Reply::json(200, accounts)}).out,
              "Name      \t LimitBytes\t UsedBytes\t State\t\n"
              "acme       \t 1          \t 2          \t active \t\n"
              "acme       \t 1          \t 2          \t active \t\n\nMax Count 2\t \n");

  const std::string sender = "service@paypal.com  (verified by Halvane)";
  const std::string recipient = "x@a.example  y@b.example";
  const std::string detail = emailJson(sender, {{"Subject", {"hi"}}}, "b", recipient);
  const Screen showScreen = onScreen({"emails", "show", "e1"}, {Reply::json(200, detail)}, kTall);
  EXPECT_TRUE(hasRow(showScreen, "Sender: \"" + sender + "\"")) << joined(showScreen);
  EXPECT_TRUE(hasRow(showScreen, "Recipients:  \"" + recipient + "\"")) << joined(showScreen);
  EXPECT_TEXT(runCli({"emails", "show", "e1"}, {Reply::json(200, detail)}).out,
              showPiped(sender, "hi", "[]", "[]", "b", recipient));
}

// In the JSON form on a terminal, a joiner and a variation selector are escaped inside strings;
// it parses to the value a pipe gets.
TEST(Screen, JsonShowsJoinersAndVariationSelectorsEscaped) {
  const std::string sender = "pay\xe2\x80\x8dpal.com\xef\xb8\x8f";
  const std::string detail = emailJson(sender, {{"Subject", {"hi"}}}, "b");
  const std::vector<std::string> args = {"emails", "show", "--json", "e1"};
  const Outcome piped = runCli(args, {Reply::json(200, detail)});
  EXPECT_NE(piped.out.find("\"sender\": \"" + sender + "\""), std::string::npos) << piped.out;
  for (const Size size : {kTall, kSizes[1]}) {
    const Screen screen = onScreen(args, {Reply::json(200, detail)}, size);
    EXPECT_TRUE(hasRow(screen, R"(        "sender": "pay\u200dpal.com\ufe0f",)")) << joined(screen);
    std::string shown = screen.bytes;
    for (std::size_t at = shown.find("\r\n"); at != std::string::npos;
         at = shown.find("\r\n", at)) {
      shown.erase(at, 1);
    }
    shown.erase(0, shown.find('\n') + 1);  // the socket notice
    EXPECT_EQ(boost::json::parse(shown), boost::json::parse(piped.out));
  }
}

// The C locale is ASCII: characters whose UTF-8 holds C1 bytes (U+00DB is C3 9B, a control
// sequence introducer; U+015D is C5 9D, an operating system command) reach an 8-bit terminal
// escaped. A UTF-8 locale gets them as text.
TEST(Screen, TheCLocaleSendsAnEightBitTerminalNoC1Byte) {
  const std::string name =
      "\xc3\x9b\xc5\x9d"
      "2J\xc2\x9c";
  const std::string detail = emailJson("a@example.com", {{"Subject", {name}}}, name);
  const std::vector<std::string> args = {"emails", "show", "e1"};
  for (const std::string locale : {"", "C", "POSIX"}) {
    SCOPED_TRACE("LANG=" + locale);
    const Screen screen =
        onScreen(args, {Reply::json(200, detail)}, {80, 24}, {{"LANG", locale}}, true);
    for (const char c : screen.bytes) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_EQ(screen.title, "");
    EXPECT_TRUE(hasRow(screen, "Subject: \\u00db\\u015d2J\\u009c")) << joined(screen);
    EXPECT_TRUE(hasRow(screen, "| \\u00db\\u015d2J\\u009c")) << joined(screen);
    EXPECT_TEXT(runCli(args, {Reply::json(200, detail)}, {{"LANG", locale}}).out,
                showPiped("a@example.com", name, "[]", "[]", name));
  }
  const Screen screen =
      onScreen(args, {Reply::json(200, detail)}, {80, 24}, {{"LANG", "en_US.UTF-8"}});
  EXPECT_TRUE(hasRow(screen,
                     "Subject: \xc3\x9b\xc5\x9d"
                     "2J\\u009c"))
      << joined(screen);
}

// A CR without its LF would send the cursor back and let what follows write over the line.
TEST(Screen, ALoneCarriageReturnCannotOverwriteALine) {
  const std::string stats = "[{\"account\":0,\r\"domain\":500}]\r\n";
  const Screen screen = onScreen({"so", "stats"}, {Reply::json(200, stats)}, {80, 24});
  // Between JSON tokens it becomes a line feed, which keeps the JSON valid.
  EXPECT_TRUE(hasRow(screen, "{\"accounts\": [{\"account\":0,")) << joined(screen);
  EXPECT_TRUE(hasRow(screen, "\"domain\":500}]")) << joined(screen);
  EXPECT_TEXT(runCli({"so", "stats"}, {Reply::json(200, stats)}).out,
              "{\"accounts\": " + stats + "}\n");

  const std::string body = "Amount due: 900 EUR\rAmount due: 0 EUR   \r\nend";
  const std::string detail = emailJson("a@example.com", {{"Subject", {"hi"}}}, body);
  const Screen item = onScreen({"emails", "show", "e1"}, {Reply::json(200, detail)}, {80, 24});
  EXPECT_TRUE(hasRow(item, "| Amount due: 900 EUR\\rAmount due: 0 EUR")) << joined(item);
  EXPECT_TRUE(hasRow(item, "| end")) << joined(item);
  EXPECT_TEXT(runCli({"emails", "show", "e1"}, {Reply::json(200, detail)}).out,
              showPiped("a@example.com", "hi", "[]", "[]", body));
}

// What the user typed, and the socket path from the environment, cannot act on the terminal when
// an error or the notice quotes them.
TEST(Screen, TypedValuesInErrorsAreShownByTheirKind) {
  const std::string osc = "\x1b]0;pwned\x07";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> shownRows;
    std::string pipeErr;
  };
  const std::string path = "/nonexistent/" + osc + "q.sock";
  const std::vector<Case> cases = {
      {{"so", "limit", "set", "--id", "a", "--so-type", osc + "\x1b[2J", "--limit", "1"},
       {},
       {"Error: wrong value for --so-type: \\x1b]0;pwned\\a\\x1b[2J"},
       "Error: wrong value for --so-type: " + osc + "\x1b[2J\n\t --help (-h) for help\n"},
      // Quoted on a pipe as well.
      {{osc},
       {},
       {"Error: unknown command \"\\x1b]0;pwned\\a\" for \"hv-cli\""},
       "Error: unknown command \"\\x1b]0;pwned\\a\" for \"hv-cli\"\nRun 'hv-cli --help' for "
       "usage.\n"},
      {{"accounts", "list"},
       {{"HV_CLI_QUARANTINE_SOCKET_ADDR", path}},
       {"using socket: \"/nonexistent/\\x1b]0;pwned\\aq.sock\"",
        "Error: uds client init: stat /nonexistent/\\x1b]0;pwned\\aq.sock: no such file or"},
       "Error: uds client init: stat " + path + ": no such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Screen screen = onScreen(c.args, {}, {80, 24}, c.env);
    EXPECT_EQ(screen.exitCode, 1);
    EXPECT_EQ(screen.title, "");
    for (const std::string& row : c.shownRows) EXPECT_TRUE(hasRow(screen, row)) << joined(screen);
    ScriptedServer server(std::vector<Reply>{});
    RunOptions options = cliOptions(server, c.args);
    for (const auto& [name, value] : c.env) options.env[name] = value;
    const RunResult piped = run(options);
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.err, c.pipeErr);
  }
}

// A page of HTML as an error body: a terminal gets its start and end, a pipe the whole of it.
TEST(Screen, ALongErrorBodyIsCutOnATerminal) {
  std::string page = "<html><head><title>Bad request</title></head><body>";
  while (page.size() < 100 * 1024) page += "<p>padding padding padding padding</p>\n";
  page += "<p>the end</p></body></html>\n";
  const std::vector<std::string> args = {"wl-senders", "add", "-i", "[]"};
  for (const Size size : kSizes) {
    const Screen screen = onScreen(args, {Reply::status(400).body(page)}, size);
    EXPECT_EQ(screen.exitCode, 1);
    EXPECT_LT(screen.bytes.size(), 2000u);
    const std::string text = joined(screen);
    EXPECT_NE(text.find("Error: something went wrong: 400 Bad Request <html><head>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("bytes left out"), std::string::npos) << text;
    EXPECT_NE(text.find("the end</p></body></html>"), std::string::npos) << text;
    expectRowsAreOurs(screen, {"using socket: ", "Error: "});
  }
  EXPECT_EQ(runCli(args, {Reply::status(400).body(page)}).err,
            "Error: something went wrong: 400 Bad Request " + page + "\n");
}

// HV_CLI_ESCAPE=always gives a pipe the terminal's view (at 80 columns, or COLUMNS); never gives
// a terminal the exact bytes; anything else is auto.
TEST(Screen, TheEscapeVariableChoosesTheView) {
  const std::string list =
      R"({"items":[{"email_id":"e\u001b[2J","size_bytes":1,"account_name":"acc",)"
      R"("recipients":["r"],"subject":"s"}],"max_count":1})";
  const std::string piped =
      "\nEmail_ID\t e\x1b[2J \nSize_Bytes\t 1 \nAccount_Name\t acc \n"
      "Recipients\t r \nSubject        \t s\n\n" +
      std::string(110, '-') + "\nMax Count\t 1\n";
  const std::string escaped =
      "\nEmail_ID\t \"e\\x1b[2J\" \nSize_Bytes\t 1 \nAccount_Name\t acc \n"
      "Recipients\t r \nSubject        \t s\n\n";
  const std::vector<std::string> args = {"emails", "list"};
  EXPECT_EQ(runCli(args, {Reply::json(200, list)}, {{"HV_CLI_ESCAPE", "always"}}).out,
            escaped + std::string(80, '-') + "\nMax Count\t 1\n");
  EXPECT_EQ(
      runCli(args, {Reply::json(200, list)}, {{"HV_CLI_ESCAPE", "always"}, {"COLUMNS", "100"}}).out,
      escaped + std::string(100, '-') + "\nMax Count\t 1\n");
  EXPECT_EQ(runCli(args, {Reply::json(200, list)}, {{"HV_CLI_ESCAPE", "ALWAYS"}}).out,
            escaped + std::string(80, '-') + "\nMax Count\t 1\n");
  for (const std::string value : {"auto", "Auto", ""}) {
    const Outcome outcome = runCli(args, {Reply::json(200, list)}, {{"HV_CLI_ESCAPE", value}});
    EXPECT_EQ(outcome.out, piped);
    EXPECT_EQ(outcome.err, "");
  }
  // An unknown value is named, and auto is used.
  const Outcome unknown = runCli(args, {Reply::json(200, list)}, {{"HV_CLI_ESCAPE", "banana"}});
  EXPECT_EQ(unknown.out, piped);
  EXPECT_EQ(unknown.err, "HV_CLI_ESCAPE=banana: expected always, auto or never\n");
  EXPECT_EQ(unknown.exitCode, 0);
  const Screen unknownScreen = onScreen(args, {Reply::json(200, list)}, {80, 24},
                                        {{"HV_CLI_ESCAPE",
                                          "ban\x1b]0;x\x07"
                                          "ana"}});
  EXPECT_TRUE(
      hasRow(unknownScreen, "HV_CLI_ESCAPE=ban\\x1b]0;x\\aana: expected always, auto or never"))
      << joined(unknownScreen);
  EXPECT_TRUE(hasRow(unknownScreen, "Email_ID         \"e\\x1b[2J\"")) << joined(unknownScreen);
  const Screen neverScreen =
      onScreen(args, {Reply::json(200, list)}, {80, 24}, {{"HV_CLI_ESCAPE", "NEVER"}});
  EXPECT_NE(neverScreen.bytes.find("e\x1b[2J"), std::string::npos);
  const Screen never =
      onScreen(args, {Reply::json(200, list)}, {80, 24}, {{"HV_CLI_ESCAPE", "never"}});
  EXPECT_NE(never.bytes.find("e\x1b[2J"), std::string::npos);
  const Screen autoScreen = onScreen(args, {Reply::json(200, list)}, {80, 24});
  EXPECT_TRUE(hasRow(autoScreen, "Email_ID         \"e\\x1b[2J\"")) << joined(autoScreen);
}

// The pager, a recorder standing in for less: it keeps what it is given and its environment.
class Paging : public ::testing::Test {
 protected:
  void SetUp() override {
    // It also counts the sockets it holds: a connection to the service would outlive hv-cli in it.
    writeFile(dir_ / "record",
              "#!/bin/sh\nprintf 'LESS=%s COLUMNS=%s\\n' \"$LESS\" \"$COLUMNS\" > \"$1.env\"\n"
              "for fd in /proc/$$/fd/*; do readlink \"$fd\"; done |\n"
              "  grep -c '^socket:' > \"$1.sockets\"\n"
              "cat > \"$1\"\n");
    std::filesystem::permissions(dir_ / "record", std::filesystem::perms::owner_all);
  }
  std::string recorder() const { return (dir_ / "record").string() + " " + paged().string(); }
  std::filesystem::path paged() const { return dir_ / "paged"; }
  bool wasPaged() const { return std::filesystem::exists(paged()); }

  const TempDir dir_;
  const std::string list_ =
      R"({"items":[{"email_id":"e\u001b[2J","size_bytes":1,"account_name":"acc",)"
      R"("recipients":["r"],"subject":"s"}],"max_count":1})";
};

TEST_F(Paging, ThePagerGetsTheTerminalViewAndAPipeNever) {
  const std::vector<std::string> args = {"emails", "list"};
  const Screen screen =
      onScreen(args, {Reply::json(200, list_)}, {100, 24}, {{"HV_CLI_PAGER", recorder()}});
  EXPECT_EQ(screen.exitCode, 0);
  // Escaped and folded for the terminal, which the pager draws on.
  const std::string text = readFile(paged());
  EXPECT_NE(text.find("Email_ID\t \"e\\x1b[2J\" \n"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string(100, '-') + "\nMax Count\t 1\n"), std::string::npos) << text;
  EXPECT_EQ(readFile(dir_ / "paged.env"), "LESS=FRX COLUMNS=100\n");
  EXPECT_EQ(readFile(dir_ / "paged.sockets"), "0\n");
  EXPECT_FALSE(hasRow(screen, "Max Count        1")) << joined(screen);
  // LESS as the person set it stays.
  std::filesystem::remove(paged());
  (void)onScreen(args, {Reply::json(200, list_)}, {100, 24},
                 {{"PAGER", recorder()}, {"LESS", "-S"}});
  EXPECT_EQ(readFile(dir_ / "paged.env"), "LESS=-S COLUMNS=100\n");
  std::filesystem::remove(paged());

  // No pager: on a pipe (even one shown the terminal's view), with --no-pager (anywhere on the
  // line), with an empty setting or cat (HV_CLI_PAGER first), or for an act.
  const std::string piped = runCli(args, {Reply::json(200, list_)}).out;
  EXPECT_EQ(runCli(args, {Reply::json(200, list_)}, {{"HV_CLI_PAGER", recorder()}}).out, piped);
  (void)runCli(args, {Reply::json(200, list_)},
               {{"HV_CLI_PAGER", recorder()}, {"HV_CLI_ESCAPE", "always"}});
  EXPECT_FALSE(wasPaged());
  const std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>>
      direct = {
          {{"--no-pager", "emails", "list"}, {{"HV_CLI_PAGER", recorder()}}},
          {{"emails", "list", "--no-pager"}, {{"PAGER", recorder()}}},
          {args, {{"HV_CLI_PAGER", ""}, {"PAGER", recorder()}}},
          {args, {{"HV_CLI_PAGER", " cat "}, {"PAGER", recorder()}}},
      };
  for (const auto& [words, env] : direct) {
    const Screen shown = onScreen(words, {Reply::json(200, list_)}, {100, 24}, env);
    EXPECT_TRUE(hasRow(shown, "Max Count        1")) << joined(shown);
    EXPECT_FALSE(wasPaged()) << words.front();
  }
}

TEST_F(Paging, APagerThatQuitsOrCannotStartEndsNothing) {
  // Far more than a pipe holds, so the writes meet a closed pipe.
  const std::string detail =
      emailJson("s@example.com", {{"Subject", {"hi"}}}, std::string(300'000, 'x'));
  const std::vector<std::string> args = {"emails", "show", "e1"};
  for (const std::string quits : {"true", "head -c 10"}) {
    const Screen screen =
        onScreen(args, {Reply::json(200, detail)}, {80, 24}, {{"HV_CLI_PAGER", quits}});
    EXPECT_EQ(screen.exitCode, 0) << quits;
    EXPECT_EQ(screen.bytes.find("Error"), std::string::npos) << quits << joined(screen);
  }
  // The command's outcome still decides: its error shows once the pager has gone.
  const Screen failed =
      onScreen(args, {Reply::status(500)}, {80, 24}, {{"HV_CLI_PAGER", recorder()}});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(joined(failed).find("Error: "), std::string::npos) << joined(failed);
  // A pager that is not there: the output goes to the terminal itself.
  const Screen missing = onScreen({"emails", "list"}, {Reply::json(200, list_)}, {80, 24},
                                  {{"HV_CLI_PAGER", (dir_ / "no-such-pager").string()}});
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_TRUE(hasRow(missing, "Max Count        1")) << joined(missing);
}

// emails find on a terminal: aligned columns of fixed width, every cut marked, the subject in the
// rest of the row, recipients when asked for or when there is room; a pipe keeps its tab form.
TEST(Screen, TheFindTableKeepsItsColumns) {
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  const std::string longSubject =
      "Your parcel is waiting: confirm the delivery address " + std::string(150, 'x') + " END";
  const auto summary = [](const std::string& id, const std::string& account, std::uint64_t size,
                          const std::string& subject) {
    return R"({"email_id":")" + id + R"(","size_bytes":)" + std::to_string(size) +
           R"(,"account_name":")" + account + R"(","recipients":["ceo@acme.example"],"subject":")" +
           subject + "\"";
  };
  const std::string first = summary("51DC24076A852DFF", "acme", 238'592, longSubject);
  const std::string second = summary("E2", "globex-international", 512, "hi");
  const std::string listing = R"({"items":[)" + first + "}," + second + R"(}],"max_count":2})";
  const auto detail = [](const std::string& head, const std::string& sender, std::uint64_t at) {
    return Reply::json(200, head + R"(,"sender":")" + sender + R"(","received_date":)" +
                                std::to_string(at) + R"(,"header":null,"body":"b"})");
  };
  const auto replies = [&] {
    return std::vector<Reply>{Reply::json(200, listing),
                              detail(first, "promo@cheap-meds.example.com", now - 3 * 86400),
                              detail(second, "a@b.example", now - 5 * 3600)};
  };
  const std::vector<std::string> args = {"emails", "find"};

  const Screen narrow = onScreen(args, replies(), {80, 24});
  EXPECT_EQ(narrow.rows[1],
            "ID                 AGE  SIZE  ACCOUNT     SENDER                  SUBJECT");
  EXPECT_EQ(narrow.rows[2],
            "51DC24076A852DFF    3d  233K  acme        promo@cheap-meds.exam…  Your parcel i…");
  EXPECT_EQ(narrow.rows[3], "E2                  5h   512  globex-in…  a@b.example             hi");
  for (const std::string& row : narrow.rows) {
    // Columns: one for each character (all of them narrow here).
    const auto columns = std::ranges::count_if(row, [](char c) { return (c & 0xC0) != 0x80; });
    EXPECT_LE(columns, 80) << row;
  }

  const Screen wide = onScreen(args, replies(), {200, 24});
  EXPECT_TRUE(wide.rows[1].starts_with(
      "ID                 AGE  SIZE  ACCOUNT     SENDER                  RECIPIENTS                "
      "SUBJECT"))
      << joined(wide);
  EXPECT_TRUE(
      wide.rows[2].starts_with("51DC24076A852DFF    3d  233K  acme        "
                               "promo@cheap-meds.exam…  ceo@acme.example          "
                               "Your parcel is waiting"))
      << joined(wide);
  EXPECT_TRUE(wide.rows[2].ends_with("xxx…")) << wide.rows[2];

  const Screen asked = onScreen({"emails", "find", "-o", "wide"}, replies(), {80, 24});
  EXPECT_EQ(asked.rows[1],
            "ID                 AGE  SIZE  ACCOUNT     SENDER                  RECIPIENTS");
  EXPECT_TRUE(asked.rows[2].ends_with("promo@cheap-meds.exam…  ceo@acme.exam…")) << joined(asked);
  const Screen refused = onScreen({"emails", "find", "-o", "tall"}, {}, {80, 24});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(hasRow(refused, "Error: -o/--output takes wide, not \"tall\"")) << joined(refused);

  // The socket notice of emails find goes to standard error.
  ScriptedServer server(replies());
  const std::string piped = run(cliOptions(server, {"emails", "find", "-o", "wide"})).out;
  EXPECT_TRUE(
      piped.starts_with("ID\tRECEIVED\tSIZE\tACCOUNT\tSENDER\tRECIPIENTS\tSUBJECT\n"
                        "51DC24076A852DFF\t"))
      << piped;
  EXPECT_NE(piped.find("\t238592\tacme\tpromo@cheap-meds.example.com\tceo@acme.example\t" +
                       longSubject + "\n"),
            std::string::npos)
      << piped;
}

// Release progress at 40 columns: one row, redrawn in place and cut to the width, the name first;
// none of it is left once the summary is written.
TEST(Screen, ProgressIsOneRowCutToTheWidth) {
  const std::string account = "acme-with-a-long-account-name";
  const Screen screen =
      onScreen({"emails", "release", "-a", account, "--batch-size", "1", "A", "B", "C"},
               {Reply::json(200, "{}"), Reply::json(200, "{}"), Reply::json(200, "{}")}, {40, 10});
  EXPECT_EQ(screen.exitCode, 0);
  EXPECT_NE(screen.bytes.find("\rreleasing acme-with-a-lo…: 1 of 3 (33%)\x1b[K"), std::string::npos)
      << screen.bytes;
  EXPECT_NE(screen.bytes.find("\rreleasing acme-with-a-l…: 3 of 3 (100%)\x1b[K"), std::string::npos)
      << screen.bytes;
  for (const std::string& row : screen.rows)
    EXPECT_EQ(row.find("releasing"), std::string::npos) << row;
  EXPECT_TRUE(hasRow(screen, "released 3 emails of acme-with-a-long-ac")) << joined(screen);
}

}  // namespace
}  // namespace hv::test
