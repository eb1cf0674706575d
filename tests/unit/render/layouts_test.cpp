/*
 * Compares the text layouts and the JSON of the mail records with fixture files and literal
 * strings. A record is built in code or parsed from JSON, then rendered into a Capture, which
 * stands in for the output and can be told to fail. Terminal extends it into a sink that reports
 * itself as a terminal. The terminal layout test renders one set of values twice, raw to a
 * Terminal and already escaped to a Capture, so the plain layouts serve as its reference.
 */
#include "render/layouts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <boost/json/parse.hpp>

#include "json/read.hpp"
#include "term/field_text.hpp"

namespace {

using namespace hv::entity;
using hv::term::FieldKind;

std::string fixture(const std::string& name) {
  // Binary mode keeps line ends as stored. A file that cannot be opened fails the test and yields
  // an empty string.
  std::ifstream file(std::string(HV_TEST_SOURCE_DIR) + "/unit/render/fixtures/" + name,
                     std::ios::binary);
  EXPECT_TRUE(file) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Collects everything written; fails every write from the given one on.
struct Capture {
  std::string text;
  std::size_t writes = 0;
  std::size_t failFrom = SIZE_MAX;
  hv::Result<> write(std::string_view piece) {
    // Refused writes are counted too, so once one fails all later ones do, and a refused piece is
    // not kept. With the default limit of SIZE_MAX, writes succeed.
    if (writes++ >= failFrom) return hv::fail("write /dev/stdout: no space left on device");
    text.append(piece);
    return {};
  }
};

template <class T>
T parse(std::string_view json) {
  // Value-initialised, so numbers the JSON leaves out are zero and optional fields are absent.
  T record{};
  auto read = hv::json::readWhole(json, record);
  EXPECT_TRUE(read) << read.error().text;
  return record;
}

template <class T, class Render>
std::string rendered(const T& record, Render render) {
  Capture out;
  auto result = render(record, out);
  // A failed render is reported but the text so far is still returned, so the caller's comparison
  // shows where the output stopped.
  EXPECT_TRUE(result) << result.error().text;
  return out.text;
}

// The error of a failing render, and what it left written.
using Failure = std::pair<std::string, std::string>;

template <class T, class Render>
Failure failed(const T& record, Render render) {
  Capture out;
  auto result = render(record, out);
  EXPECT_FALSE(result);
  // The error is read only when there is one; a render that wrongly succeeds gives an empty error
  // text here.
  return {result ? "" : result.error().text, out.text};
}

AccountItems account(std::string name, std::uint64_t limit, std::uint64_t used, std::string state) {
  return AccountItems{std::move(name), limit, used, std::move(state)};
}

TEST(AccountsItem, Layout) {
  EXPECT_EQ(rendered(account("bob", 500, 0, "active"), hv::render::renderAccountsItem),
            fixture("accounts_item_bob.txt"));
  EXPECT_EQ(rendered(account("twelve_chars", 1, 2, "blocked"), hv::render::renderAccountsItem),
            fixture("accounts_item_long_name.txt"));
}

TEST(AccountsList, Layout) {
  Accounts accounts;
  accounts.MaxCount = 7;
  // "jörg" is five bytes but four code points, which tells padding by code points from padding by
  // bytes.
  accounts.Items = {{account("bob", 500, 0, "active"), account("jörg", 1024, 512, "blocked")}};
  EXPECT_EQ(rendered(accounts, hv::render::renderAccountsList), fixture("accounts_list.txt"));
}

TEST(AccountsList, AbsentAndEmptyItemsLookTheSame) {
  Accounts accounts;
  EXPECT_EQ(rendered(accounts, hv::render::renderAccountsList), fixture("accounts_list_empty.txt"));
  // Makes the list present but empty; a default Accounts holds no list at all.
  accounts.Items.emplace();
  EXPECT_EQ(rendered(accounts, hv::render::renderAccountsList), fixture("accounts_list_empty.txt"));
}

TEST(AccountsList, NullElementStopsBeforeItsValues) {
  auto accounts = parse<Accounts>(R"({"items":[{"name":"bob"},null],"max_count":2})");
  auto [error, written] = failed(accounts, hv::render::renderAccountsList);
  EXPECT_EQ(error, "accounts_list: items[1] is null");
  // Only the header line is taken from the fixture, because this bob has no sizes or state: his
  // row shows 0, 0 and an empty state, each padded cell ten wide plus a space. The null second
  // entry adds nothing after it.
  std::string before = fixture("accounts_item_bob.txt");
  EXPECT_EQ(written, before.substr(0, before.find('\n')) + "\n" +
                         "bob        \t 0          \t 0          \t  \t\n");
}

TEST(AccountsJson, ElevenLinesAndEmptyItems) {
  auto accounts = parse<Accounts>(
      R"({"items":[{"name":"bob","limit_bytes":500,"used_bytes":0,"state":"active"}],)"
      R"("max_count":1})");
  EXPECT_EQ(rendered(accounts, hv::render::renderJson<Accounts>), fixture("accounts.json"));
  accounts.Items->clear();
  accounts.MaxCount = 0;
  EXPECT_EQ(rendered(accounts, hv::render::renderJson<Accounts>), fixture("accounts_empty.json"));
}

// One email for each recipient case: none, one and two. Only the last has a script_header, so the
// first two also show that it may be left out.
constexpr std::string_view kEmails =
    R"({"items":[)"
    R"({"email_id":"e0","size_bytes":10,"account_name":"bob","recipients":[],"subject":"none"},)"
    R"({"email_id":"e1","size_bytes":11,"account_name":"bob","recipients":["a@x"],)"
    R"("subject":"one <b>"},)"
    R"({"email_id":"e2","size_bytes":12,"account_name":"bob","recipients":["a@x","b@y"],)"
    R"("subject":"two","script_header":{"raw":"r","domain":"d","path":"p"}}],"max_count":3})";

TEST(EmailsList, LayoutWithNoneOneAndTwoRecipients) {
  EXPECT_EQ(rendered(parse<Emails>(kEmails), hv::render::renderEmailsList),
            fixture("emails_list.txt"));
}

TEST(EmailsList, AbsentAndEmptyItemsDifferOnlyInJson) {
  auto absent = parse<Emails>("{}");
  auto empty = parse<Emails>(R"({"items":[]})");
  EXPECT_EQ(rendered(absent, hv::render::renderEmailsList), fixture("emails_list_empty.txt"));
  EXPECT_EQ(rendered(empty, hv::render::renderEmailsList), fixture("emails_list_empty.txt"));
  // Lines are indented by a space and then one tab per level, so even the closing brace has a
  // space before it. Here null and [] stay apart, which the list layout does not show.
  EXPECT_EQ(rendered(absent, hv::render::renderJson<Emails>),
            "{\n \t\"items\": null,\n \t\"max_count\": 0\n }\n");
  EXPECT_EQ(rendered(empty, hv::render::renderJson<Emails>),
            "{\n \t\"items\": [],\n \t\"max_count\": 0\n }\n");
}

TEST(EmailsList, NullElementStopsBeforeItsValues) {
  auto emails = parse<Emails>(R"({"items":[null]})");
  auto [error, written] = failed(emails, hv::render::renderEmailsList);
  EXPECT_EQ(error, "emails_list: items[0] is null");
  // The first label is already out when the null entry is met, and it stays written: output ends
  // just where the ID would follow.
  EXPECT_EQ(written, "\nEmail_ID\t ");
}

// Content-Type, Received and Subject have two values, To has none and the other headers one, so a
// single record covers each length. The empty To renders without error, unlike an empty Subject.
constexpr std::string_view kEmail =
    R"({"email_id":"e1","size_bytes":2048,"account_name":"bob","recipients":["a@x","b@y"],)"
    R"("subject":"summary","sender":"s@x","received_date":1700000000,"header":{)"
    R"("Content-Transfer-Encoding":["7bit"],"Content-Type":["text/plain","text/html"],)"
    R"("Date":["Mon"],"From":["f@x"],"Mime-Version":["1.0"],"Received":["r1","r2"],"To":[],)"
    R"("Subject":["Hello <there>","second"],"X-Halvane-Filter-Action":["accept"],)"
    R"("X-Halvane-Filter-Info":["info"],"X-Halvane-Filter-Score":["0.5"],"X-Priority":["1"],)"
    R"("Message-Id":["m"],"References":["x"],"Auto-Submitted":["no"]},)"
    R"("body":"line one\nline\ttwo"})";

TEST(EmailsItem, Layout) {
  EXPECT_EQ(rendered(parse<EmailDetail>(kEmail), hv::render::renderEmailsItem),
            fixture("emails_item.txt"));
}

TEST(EmailsItem, FailsWhereAValueIsMissing) {
  std::string full = fixture("emails_item.txt");
  // "Subject: " is nine characters long, so the prefix ends right after the label, where the value
  // would follow.
  std::string throughSubjectLabel = full.substr(0, full.find("Subject: ") + 9);

  // None of the summary's fields appear in this JSON, so the record holds no summary and the very
  // first line fails after its label.
  auto noSummary = parse<EmailDetail>(R"({"sender":"s","header":{"Subject":["x"]}})");
  EXPECT_EQ(failed(noSummary, hv::render::renderEmailsItem),
            Failure("emails_item: line 1: the email has no summary fields", "EmailID: "));

  auto noHeader = parse<EmailDetail>(kEmail);
  noHeader.Header.reset();
  EXPECT_EQ(failed(noHeader, hv::render::renderEmailsItem),
            Failure("emails_item: line 7: the email has no header", throughSubjectLabel));

  auto noSubject = parse<EmailDetail>(kEmail);
  // An absent list and an empty one must give the same error, since neither has a first value to
  // print.
  for (auto& subject : {std::optional<std::vector<std::string>>{},
                        std::optional<std::vector<std::string>>{std::vector<std::string>{}}}) {
    noSubject.Header->Subject = subject;
    EXPECT_EQ(failed(noSubject, hv::render::renderEmailsItem),
              Failure("emails_item: line 7: header \"Subject\" has no value", throughSubjectLabel));
  }
  // The loop ended with the empty list in place, which JSON writes as [] although the layout fails
  // on it.
  std::string json = rendered(noSubject, hv::render::renderJson<EmailDetail>);
  EXPECT_NE(json.find("\n \t\t\"Subject\": [],\n"), std::string::npos) << json;
}

TEST(EmailsItem, JsonEscapesWhatTheLayoutPrintsAsItIs) {
  auto email = parse<EmailDetail>(kEmail);
  std::string json = rendered(email, hv::render::renderJson<EmailDetail>);
  EXPECT_NE(json.find(R"("Hello \u003cthere\u003e")"), std::string::npos);
  // In a raw string \n and \t are a backslash and a letter, so this looks for the escapes
  // themselves, not for control characters.
  EXPECT_NE(json.find(R"("body": "line one\nline\ttwo")"), std::string::npos);
  EXPECT_TRUE(json.starts_with("{\n \t\"email_id\": \"e1\",\n")) << json;
  EXPECT_TRUE(json.ends_with("\n }\n"));
}

TEST(EmailsItem, JsonWithoutSummaryStartsWithSender) {
  auto email = parse<EmailDetail>(R"({"sender":"s","body":"b"})");
  // Summary fields stand at the same level as sender, so without a summary they vanish altogether,
  // while a missing header is still shown as null.
  EXPECT_EQ(rendered(email, hv::render::renderJson<EmailDetail>),
            "{\n \t\"sender\": \"s\",\n \t\"received_date\": 0,\n \t\"header\": null,\n"
            " \t\"body\": \"b\"\n }\n");
}

TEST(Whitelist, Layout) {
  auto entries = parse<WhitelistRecipients>(R"({"emails":["a@x","b@y"],"domains":["x.org"]})");
  EXPECT_EQ(rendered(entries, hv::render::renderWhitelistSendersRecipients),
            fixture("whitelist.txt"));
  // Empty, null and absent lists all lead to the same text. The JSON check after the loop keeps []
  // and null apart, and shows success as false because the input does not set it.
  for (std::string_view json : {R"({"emails":[],"domains":null})", "{}"}) {
    EXPECT_EQ(
        rendered(parse<WhitelistRecipients>(json), hv::render::renderWhitelistSendersRecipients),
        fixture("whitelist_empty.txt"))
        << json;
  }
  EXPECT_EQ(rendered(parse<WhitelistRecipients>(R"({"emails":[],"domains":null})"),
                     hv::render::renderJson<WhitelistRecipients>),
            "{\n \t\"success\": false,\n \t\"emails\": [],\n \t\"domains\": null\n }\n");
}

TEST(Functions, LenCheckAndDasher) {
  using List = std::optional<std::vector<std::string>>;
  EXPECT_EQ(hv::render::lenCheck(List{}), "[]");
  EXPECT_EQ(hv::render::lenCheck(List{std::vector<std::string>{}}), "[]");
  // Only the first value is returned; further ones are dropped without a mark.
  EXPECT_EQ(hv::render::lenCheck(List{{"a", "b"}}), "a");
  EXPECT_EQ(hv::render::dasher("-", 110), std::string(110, '-'));
  // The number counts repeats, not characters: "ab" with 2 gives four characters.
  EXPECT_EQ(hv::render::dasher("ab", 2), "abab");
}

TEST(Sink, WriteFailureIsReturned) {
  Capture out;
  // The first write already fails, so the renderer has to hand back the sink's own error with its
  // text unchanged.
  out.failFrom = 0;
  auto result = hv::render::renderAccountsItem(account("bob", 1, 2, "x"), out);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "write /dev/stdout: no space left on device");

  Capture json;
  json.failFrom = 0;
  auto written = hv::render::renderJson(account("bob", 1, 2, "x"), json);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "write /dev/stdout: no space left on device");
}

TEST(Sink, LongListingIsWrittenInBlocks) {
  Emails emails;
  emails.Items.emplace(5000, EmailItems{"id", 1, "bob", std::vector<hv::json::Text>{"a"}, "s", {}});
  Capture out;
  ASSERT_TRUE(hv::render::renderEmailsList(emails, out));
  // More than one write means the listing is handed over in pieces rather than as one string.
  EXPECT_GT(out.writes, 1u);
  std::string one = rendered(Emails{hv::entity::EmailList{emails.Items->front()}, 0},
                             hv::render::renderEmailsList);
  // Cuts the text of one entry out of a listing of one. The long listing must then be as long as
  // 5000 such blocks plus a single closing line, so a piece lost or repeated between writes would
  // change the sum.
  std::string block = one.substr(0, one.rfind("\nMax Count"));
  EXPECT_EQ(out.text.size(), block.size() * 5000 + std::string("\nMax Count\t 0\n").size());
}

// A terminal: values written to it must not act on it. Wide enough that no row is folded.
struct Terminal : Capture {
  // Capture has neither this method nor columns(), yet the same renderers accept both types, so a
  // sink may leave them out.
  bool terminal() const { return true; }
  std::size_t columns() const { return 100000; }
};

// Each layout's record with every text value of it built by `text` from a name that holds
// characters that act on a terminal, and the kind of field it is.
template <class Text>
struct HostileRecords {
  // Called for each value as the record is built: returning the value unchanged gives a raw
  // record, returning forTerminal's result gives one already escaped.
  Text text;
  std::string value(std::string_view name, FieldKind kind) const {
    // After the name come ESC [2J, which clears a screen, CR and LF, the control U+009B, the
    // right-to-left override U+202E, a tab, a bar like the body's gutter and the zero-width space
    // U+200B. The name in front tells which field a mismatch came from.
    return text(std::string(name) + "\x1b[2J\r\n\xc2\x9b\xe2\x80\xae\t|\xe2\x80\x8b", kind);
  }
  StringList list(std::string_view name, FieldKind kind) const {
    return std::vector<std::string>{value(std::string(name) + "1", kind),
                                    value(std::string(name) + "2", kind)};
  }
  AccountItems account() const {
    return {value("name", FieldKind::kIdentifier), 5, 1, value("state", FieldKind::kIdentifier)};
  }
  Accounts accounts() const { return {std::vector<std::optional<AccountItems>>{account()}, 1}; }
  EmailItems summary() const {
    const StringList recipients = list("rcpt", FieldKind::kIdentifier);
    return {value("id", FieldKind::kIdentifier),
            10,
            value("account", FieldKind::kIdentifier),
            std::vector<hv::json::Text>(recipients->begin(), recipients->end()),
            value("subject", FieldKind::kLine),
            {}};
  }
  Emails emails() const { return {hv::entity::EmailList{summary()}, 1}; }
  EmailDetail email() const {
    EmailHeader h;
    // Only the first entry names std::pair: the element type is deduced from it, and the bare
    // braces after it convert to that type. Pointers to members let one loop fill the fields.
    for (auto [field, name] : {std::pair{&EmailHeader::Subject, "subj"},
                               {&EmailHeader::ContentTransferEncoding, "cte"},
                               {&EmailHeader::ContentType, "ct"},
                               {&EmailHeader::Date, "date"},
                               {&EmailHeader::From, "from"},
                               {&EmailHeader::MIMEVersion, "mime"},
                               {&EmailHeader::Received, "rcvd"},
                               {&EmailHeader::XHalvaneFilterAction, "action"},
                               {&EmailHeader::XHalvaneFilterInfo, "info"},
                               {&EmailHeader::XHalvaneFilterScore, "score"},
                               {&EmailHeader::XMimeole, "mimeole"},
                               {&EmailHeader::XMsmailPriority, "msprio"},
                               {&EmailHeader::XPriority, "prio"}}) {
      h.*field = list(name, FieldKind::kLine);
    }
    h.To.emplace();  // shows the layout's own "[]"
    return {summary(), value("sender", FieldKind::kIdentifier), 7, h,
            value("body", FieldKind::kText)};
  }
  WhitelistRecipients whitelist() const {
    return {true, list("email", FieldKind::kIdentifier), list("domain", FieldKind::kIdentifier)};
  }
};

// Spelt out for compilers without deduction for aggregates (clang before 17).
template <class Text>
HostileRecords(Text) -> HostileRecords<Text>;

template <class T, class Render>
std::string onTerminal(const T& record, Render render) {
  Terminal out;
  auto result = render(record, out);
  EXPECT_TRUE(result) << result.error().text;
  return out.text;
}

// On a terminal each layout shows exactly what it would show elsewhere for values already shown
// as their kinds say: every value goes through the escaping of its own kind, no piece of the
// layout does, and a padded field is as wide as what is shown. Only the body is laid out apart,
// below its label and behind a gutter.
TEST(Terminal, LayoutsShowEveryValueByItsKindAndTheirOwnLinesAsTheyAre) {
  const HostileRecords raw{[](std::string s, FieldKind) { return s; }};
  const HostileRecords shown{
      [](std::string s, FieldKind kind) { return hv::term::forTerminal(s, kind); }};
  using namespace hv::render;
  EXPECT_EQ(onTerminal(raw.account(), renderAccountsItem),
            rendered(shown.account(), renderAccountsItem));
  EXPECT_EQ(onTerminal(raw.accounts(), renderAccountsList),
            rendered(shown.accounts(), renderAccountsList));
  EXPECT_EQ(onTerminal(raw.emails(), renderEmailsList), rendered(shown.emails(), renderEmailsList));
  std::string item = rendered(shown.email(), renderEmailsItem);
  const std::string body = "Body: body\\x1b[2J\r\n\\u009b\\u202e\t|\xe2\x80\x8b";
  // Checked first because find would otherwise return npos, and replace throws on such a position.
  ASSERT_NE(item.find(body), std::string::npos) << item;
  // The plain rendering is turned into the terminal form: the label gets its own line and each
  // body line starts with "| ". The tab becomes four spaces, which takes the 12 columns of the two
  // escapes before it to 16, not counting the gutter. U+200B stays as it is in the body.
  item.replace(item.find(body), body.size(),
               "Body:\n| body\\x1b[2J\r\n| \\u009b\\u202e    |\xe2\x80\x8b");
  EXPECT_EQ(onTerminal(raw.email(), renderEmailsItem), item);
  EXPECT_EQ(onTerminal(raw.whitelist(), renderWhitelistSendersRecipients),
            rendered(shown.whitelist(), renderWhitelistSendersRecipients));

  // Elsewhere the values stay exactly as held.
  const std::string pipe = rendered(raw.email(), renderEmailsItem);
  EXPECT_NE(pipe.find("Body: body\x1b[2J\r\n\xc2\x9b\xe2\x80\xae\t|\xe2\x80\x8b\n\n"),
            std::string::npos);
}

// A name is padded to the columns it takes on a terminal, and to its code points elsewhere.
TEST(Terminal, PaddingCountsColumnsOfWhatIsShown) {
  using namespace hv::render;
  const std::string header = "Name      \t LimitBytes\t UsedBytes\t State\t\n";
  const std::string rest = " \t 1          \t 2          \t x \t\n";
  // Each name is filled up to ten columns as shown. The two wide characters take four, so six
  // spaces follow; the quoted escape takes six, so four follow. The 15-character name is neither
  // padded nor cut.
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b", "\"\\x1b\"    "},                                       // shown as 6 columns
      {"\xe5\xb1\xb1\xe7\x94\xb0", "\xe5\xb1\xb1\xe7\x94\xb0      "},  // two wide characters
      {"Jos\xc3\xa9", "Jos\xc3\xa9      "},
      {"e\xcc\x81", "e\xcc\x81         "},  // a combining mark takes no column
      {"longer than ten", "longer than ten"},
  };
  for (const auto& [name, padded] : cases) {
    EXPECT_EQ(onTerminal(account(name, 1, 2, "x"), renderAccountsItem), header + padded + rest)
        << padded;
  }
  // The pipe pads by code points, as it always has.
  EXPECT_EQ(rendered(account("\xe5\xb1\xb1\xe7\x94\xb0", 1, 2, "x"), renderAccountsItem),
            header + "\xe5\xb1\xb1\xe7\x94\xb0        " + rest);
}

// JSON on a terminal is JSON with the value the pipe gets.
TEST(Terminal, JsonKeepsItsValue) {
  using namespace hv::render;
  const HostileRecords raw{[](std::string s, FieldKind) { return s; }};
  const std::string shown = onTerminal(raw.email(), renderJson<EmailDetail>);
  const std::string pipe = rendered(raw.email(), renderJson<EmailDetail>);
  // Makes sure the terminal's escaping took place at all; otherwise the equal values checked next
  // would prove nothing.
  EXPECT_NE(shown, pipe);
  // Compared after parsing, because an escape and the character it stands for are the same JSON
  // value.
  EXPECT_EQ(boost::json::parse(shown), boost::json::parse(pipe));
  for (const char* raw : {"\x7f", "\xc2\x9b", "\xe2\x80\xae", "\xe2\x80\x8b"}) {
    EXPECT_EQ(shown.find(raw), std::string::npos) << raw;
  }
  // U+200B is escaped here as well, although the body in the text layout keeps it.
  EXPECT_NE(shown.find("\\u009b\\u202e\\t|\\u200b"), std::string::npos) << shown;
}

}  // namespace
