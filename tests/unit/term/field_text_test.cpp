#include "term/field_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <boost/json/parse.hpp>

#include "support/process.hpp"
#include "term/unicode_table.hpp"

namespace hv::term {
namespace {

// One character class in a value, and how a terminal shows the value by each kind. `json` is what
// the value shows as inside a JSON string.
struct KindCase {
  const char* name;
  std::string in;
  std::string identifier;
  std::string line;
  std::string text;
  std::string json;
};

const KindCase kKindCases[] = {
    {"plain text", "a-b.c@d", "a-b.c@d", "a-b.c@d", "a-b.c@d", "a-b.c@d"},
    {"TAB", "a\tb", "\"a\\tb\"", "a\\tb", "a\tb", "a\\u0009b"},
    {"LF", "a\nb", "\"a\\nb\"", "a\\nb", "a\nb", "a\\u000ab"},
    {"CR LF", "a\r\nb", "\"a\\r\\nb\"", "a\\r\\nb", "a\r\nb", "a\\u000d\\u000ab"},
    {"lone CR", "a\rb\r", "\"a\\rb\\r\"", "a\\rb\\r", "a\\rb\\r", "a\\u000db\\u000d"},
    {"ESC", "a\x1b[2Jb", "\"a\\x1b[2Jb\"", "a\\x1b[2Jb", "a\\x1b[2Jb", "a\\u001b[2Jb"},
    {"BEL, BS, VT, FF", "\a\b\v\f", "\"\\a\\b\\v\\f\"", "\\a\\b\\v\\f", "\\a\\b\\v\\f",
     "\\u0007\\u0008\\u000b\\u000c"},
    {"DEL", "a\x7f", "\"a\\x7f\"", "a\\x7f", "a\\x7f", "a\\u007f"},
    {"C1 CSI",
     "a\xc2\x9b"
     "31m",
     "\"a\\u009b31m\"", "a\\u009b31m", "a\\u009b31m", "a\\u009b31m"},
    {"bidi override", "Invoice \xe2\x80\xaegnp.exe\xe2\x80\xac",
     "\"Invoice \\u202egnp.exe\\u202c\"", "Invoice \\u202egnp.exe\\u202c",
     "Invoice \\u202egnp.exe\\u202c", "Invoice \\u202egnp.exe\\u202c"},
    {"bidi isolate", "\xe2\x81\xa7x\xe2\x81\xa9", "\"\\u2067x\\u2069\"", "\\u2067x\\u2069",
     "\\u2067x\\u2069", "\\u2067x\\u2069"},
    {"line and paragraph separator", "a\xe2\x80\xa8z\xe2\x80\xa9", "\"a\\u2028z\\u2029\"",
     "a\\u2028z\\u2029", "a\\u2028z\\u2029", "a\\u2028z\\u2029"},
    {"zero-width space", "pay\xe2\x80\x8bpal", "\"pay\\u200bpal\"", "pay\xe2\x80\x8bpal",
     "pay\xe2\x80\x8bpal", "pay\\u200bpal"},
    {"word joiner, invisible times", "a\xe2\x81\xa0\xe2\x81\xa2", "\"a\\u2060\\u2062\"",
     "a\xe2\x81\xa0\xe2\x81\xa2", "a\xe2\x81\xa0\xe2\x81\xa2", "a\\u2060\\u2062"},
    {"byte order mark",
     "\xef\xbb\xbf"
     "a",
     "\"\\ufeffa\"",
     "\xef\xbb\xbf"
     "a",
     "\xef\xbb\xbf"
     "a",
     "\\ufeffa"},
    {"soft hyphen", "ad\xc2\xadmin", "\"ad\\u00admin\"", "ad\xc2\xadmin", "ad\xc2\xadmin",
     "ad\\u00admin"},
    {"tag character", "a\xf3\xa0\x81\x81", "\"a\\U000e0041\"", "a\xf3\xa0\x81\x81",
     "a\xf3\xa0\x81\x81", "a\\udb40\\udc41"},
    {"Hangul filler", "a\xe3\x85\xa4", "\"a\\u3164\"", "a\xe3\x85\xa4", "a\xe3\x85\xa4",
     "a\\u3164"},
    {"no-break space", "john\xc2\xa0smith", "\"john\\u00a0smith\"", "john\xc2\xa0smith",
     "john\xc2\xa0smith", "john\\u00a0smith"},
    {"ideographic space", "a\xe3\x80\x80", "\"a\\u3000\"", "a\xe3\x80\x80", "a\xe3\x80\x80",
     "a\\u3000"},
    {"bidi marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\"\\u200e\\u200f\\u061c\"",
     "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
     "\\u200e\\u200f\\u061c"},
    {"zero-width joiner", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",
     "\"\xf0\x9f\x91\xa9\\u200d\xf0\x9f\x92\xbb\"", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",
     "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", "\xf0\x9f\x91\xa9\\u200d\xf0\x9f\x92\xbb"},
    {"variation selector", "\xe2\x9d\xa4\xef\xb8\x8f", "\"\xe2\x9d\xa4\\ufe0f\"",
     "\xe2\x9d\xa4\xef\xb8\x8f", "\xe2\x9d\xa4\xef\xb8\x8f", "\xe2\x9d\xa4\\ufe0f"},
    {"combining mark and scripts", "Jose\xcc\x81 \xe6\xbc\xa2\xd8\xb9\xd7\x90",
     "Jose\xcc\x81 \xe6\xbc\xa2\xd8\xb9\xd7\x90", "Jose\xcc\x81 \xe6\xbc\xa2\xd8\xb9\xd7\x90",
     "Jose\xcc\x81 \xe6\xbc\xa2\xd8\xb9\xd7\x90", "Jose\xcc\x81 \xe6\xbc\xa2\xd8\xb9\xd7\x90"},
    {"bytes that are not UTF-8", "a\xff\xc3", "\"a\\xff\\xc3\"", "a\\xff\\xc3", "a\\xff\\xc3",
     "a\\ufffd\\ufffd"},
    {"literal escape text", "a\\x1b", "a\\x1b", "a\\x1b", "a\\x1b", "a\\x1b"},
    {"space at the start", " acme", "\" acme\"", " acme", " acme", " acme"},
    {"space at the end", "acme ", "\"acme \"", "acme ", "acme ", "acme "},
    {"two spaces in a row", "a@x.example  b@y.example", "\"a@x.example  b@y.example\"",
     "a@x.example  b@y.example", "a@x.example  b@y.example", "a@x.example  b@y.example"},
    {"single spaces", "John Smith", "John Smith", "John Smith", "John Smith", "John Smith"},
    {"quotes", "\"a\" b\"", "\"\\\"a\\\" b\\\"\"", "\"a\" b\"", "\"a\" b\"", "\\\"a\\\" b\\\""},
};

TEST(FieldText, EachKindEscapesItsClassesOnAUtf8Terminal) {
  for (const KindCase& c : kKindCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(forTerminal(c.in, FieldKind::kIdentifier, Charset::kUtf8), c.identifier);
    EXPECT_EQ(forTerminal(c.in, FieldKind::kLine, Charset::kUtf8), c.line);
    EXPECT_EQ(forTerminal(c.in, FieldKind::kText, Charset::kUtf8), c.text);
    if (c.json.find("\\\"") == std::string::npos && c.in.find('\\') == std::string::npos) {
      // As a raw string: what the pass does with characters a JSON writer may leave raw.
      EXPECT_EQ(forTerminal("\"" + c.in + "\"", FieldKind::kJson, Charset::kUtf8),
                "\"" + c.json + "\"");
    }
  }
}

// An 8-bit terminal takes every byte from 0x80 up as a character of its own, some of them
// controls: nothing non-ASCII reaches it.
TEST(FieldText, AnEightBitTerminalGetsNoByteAboveAscii) {
  const std::string in = "J\xc3\xb6rg \xc3\x9b \xe6\xbc\xa2\xf0\x9f\x98\x80\xff";
  EXPECT_EQ(forTerminal(in, FieldKind::kIdentifier, Charset::kEightBit),
            "\"J\\u00f6rg \\u00db \\u6f22\\U0001f600\\xff\"");
  EXPECT_EQ(forTerminal(in, FieldKind::kLine, Charset::kEightBit),
            "J\\u00f6rg \\u00db \\u6f22\\U0001f600\\xff");
  EXPECT_EQ(forTerminal(in + "\n", FieldKind::kText, Charset::kEightBit),
            "J\\u00f6rg \\u00db \\u6f22\\U0001f600\\xff\n");
  EXPECT_EQ(forTerminal("{\"a\": \"" + in + "\"}", FieldKind::kJson, Charset::kEightBit),
            "{\"a\": \"J\\u00f6rg \\u00db \\u6f22\\ud83d\\ude00\\ufffd\"}");
  EXPECT_EQ(forTerminal("plain", FieldKind::kIdentifier, Charset::kEightBit), "plain");
}

TEST(FieldText, LocaleNames) {
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false},
      {"", false},
      {"C", false},
      {"POSIX", false},
      {"C.UTF-8", true},
      {"en_US.UTF-8", true},
      {"de_DE.utf8", true},
      {"sr_RS.UTF-8@latin", true},
      {"en_US.ISO-8859-1", false},
      {"de_DE.ISO-8859-15@euro", false},
      {"ja_JP.EUC-JP", false},
      {"de_DE", false},
      {"ja_JP.eucJP", false},
      {"UTF-8", true},
  };
  for (const auto& [name, utf8] : cases) {
    EXPECT_EQ(localeTakesUtf8(name), utf8) << (name ? name : "(unset)");
  }
}

// The JSON pass keeps the value: every shown text parses to what the text itself parses to.
TEST(FieldText, JsonKeepsItsValueAndItsLines) {
  const std::string body =
      "{\r\n  \"name\": \"a\\\"\xe2\x80\xae\\\\\",\n\t\"list\": [\"\xc2\x9b\", \"\xe2\x80\x8b\", "
      "\"\xf3\xa0\x81\x81\"],\n  \"n\": 1\n}\n";
  const std::string shown = forTerminal(body, FieldKind::kJson, Charset::kUtf8);
  EXPECT_EQ(shown,
            "{\r\n  \"name\": \"a\\\"\\u202e\\\\\",\n\t\"list\": [\"\\u009b\", \"\\u200b\", "
            "\"\\udb40\\udc41\"],\n  \"n\": 1\n}\n");
  EXPECT_EQ(boost::json::parse(shown), boost::json::parse(body));
  EXPECT_EQ(boost::json::parse(forTerminal(body, FieldKind::kJson, Charset::kEightBit)),
            boost::json::parse(body));

  // A CR between tokens stays only as part of a CR LF: alone it would let the rest of the line
  // write over its start, so it becomes a line feed, which is JSON space as well.
  const std::string overwrite = "{\"account\":0,\r\"domain\":500}\r\n\r";
  EXPECT_EQ(forTerminal(overwrite, FieldKind::kJson, Charset::kUtf8),
            "{\"account\":0,\n\"domain\":500}\r\n\n");
  EXPECT_EQ(boost::json::parse(forTerminal(overwrite, FieldKind::kJson, Charset::kUtf8)),
            boost::json::parse(overwrite));

  // Text that is not JSON is still made harmless, outside strings as one line is.
  EXPECT_EQ(forTerminal("<html>\x1b[2J\xc2\x9b\xff\n", FieldKind::kJson, Charset::kUtf8),
            "<html>\\x1b[2J\\u009b\\xff\n");
}

// Blocks may end anywhere, inside a string, an escape or a character: the result is the same.
TEST(FieldText, JsonInBlocksCutAnywhere) {
  const std::string body = "[\"\\\"x\xe2\x80\xae\xf0\x9f\x98\x80\",\r \"\xc3\xa9\\\\\"]\r\n\r";
  const std::string whole = forTerminal(body, FieldKind::kJson, Charset::kUtf8);
  for (std::size_t a = 0; a <= body.size(); ++a) {
    for (std::size_t b = a; b <= body.size(); ++b) {
      TerminalJson json(Charset::kUtf8);
      std::string out;
      json.append(out, std::string_view(body).substr(0, a));
      json.append(out, std::string_view(body).substr(a, b - a));
      json.append(out, std::string_view(body).substr(b));
      json.finish(out);
      ASSERT_EQ(out, whole) << a << " " << b;
    }
  }
  // A character cut short at the very end shows as not valid.
  TerminalJson json(Charset::kUtf8);
  std::string out;
  json.append(out, "\"a\xe2\x80");
  json.finish(out);
  EXPECT_EQ(out, "\"a\\ufffd\\ufffd");
}

TEST(FieldText, ErrorsAreOneLineWithoutTheBodysLineEndAndLongUrlsCut) {
  EXPECT_EQ(
      errorForTerminal("something went wrong: 400 Bad\tRequest {\"a\":\n1}\n", Charset::kUtf8),
      "something went wrong: 400 Bad\\tRequest {\"a\":\\n1}");
  EXPECT_EQ(errorForTerminal("x: body\r\n", Charset::kUtf8), "x: body");
  EXPECT_EQ(errorForTerminal("x: two\n\n", Charset::kUtf8), "x: two\\n");

  const std::string head = "http://localhost/quarantine/api/v1/accounts/root/emails?";
  std::string url = head;
  for (int i = 0; i < 2000; ++i) url += "ids=" + std::to_string(10000 + i) + "&";
  url += "operation=release";
  const std::string error = "emails edit request send: Put \"" + url + "\": context canceled";
  const std::string shown = errorForTerminal(error, Charset::kUtf8);
  const std::size_t cut = url.size() - 256 - 128;
  EXPECT_EQ(shown, "emails edit request send: Put \"" + url.substr(0, 256) + " [... " +
                       std::to_string(cut) + " bytes left out ...] " +
                       url.substr(url.size() - 128) + "\": context canceled");
  // A short URL, a quoted text that is no URL, and a quote left open stay whole.
  const std::string shortUrl = "Get \"" + url.substr(0, 512) + "\": eof";
  EXPECT_EQ(errorForTerminal(shortUrl, Charset::kUtf8), shortUrl);
  const std::string quoted = "bad \"" + std::string(1000, 'x') + "\"";
  EXPECT_EQ(errorForTerminal(quoted, Charset::kUtf8), quoted);
  const std::string open = "Get \"" + url.substr(0, 900);
  EXPECT_EQ(errorForTerminal(open, Charset::kUtf8), open);
  // The cut never splits an escape: a unit that would cross the limit goes whole to the middle.
  const std::string escaped =
      "Get \"http://x/" + std::string(245, 'a') + "\\u202e" + std::string(600, 'b') + "\": eof";
  const std::string cutEscaped = errorForTerminal(escaped, Charset::kUtf8);
  EXPECT_EQ(cutEscaped.substr(0, 5 + 254), "Get \"http://x/" + std::string(245, 'a'));
  EXPECT_EQ(cutEscaped.substr(5 + 254, 6), " [... ");
}

// A long error that is no URL (a page the service sent) keeps its start and end; the cut is made
// in the text as sent, between characters, and counts the bytes left out.
TEST(FieldText, LongErrorsAreCutToTheirStartAndEnd) {
  const std::string start = "something went wrong: 400 Bad Request <html>";
  std::string page = start;
  while (page.size() < 100000) page += "\xc3\xa9\x1b[2J";
  page += "</html>\n";
  const std::string shown = errorForTerminal(page, Charset::kUtf8);
  EXPECT_LT(shown.size(), 2000u);
  EXPECT_TRUE(shown.starts_with(start + "\xc3\xa9\\x1b[2J")) << shown.substr(0, 100);
  EXPECT_TRUE(shown.ends_with("\\x1b[2J</html>")) << shown;
  const std::size_t at = shown.find(" [... ");
  ASSERT_NE(at, std::string::npos);
  const std::size_t left = std::stoul(shown.substr(at + 6));
  // 512 bytes before the cut at most, 256 after, whole characters only.
  EXPECT_GE(left, page.size() - 1 - 512 - 256);
  EXPECT_LE(left, page.size() - 1 - 512 - 256 + 6);
  // No character is split: the shown text is valid UTF-8 around the cut.
  EXPECT_EQ(forTerminal(shown, FieldKind::kLine, Charset::kUtf8), shown);
  // Up to the limit a text stays whole.
  const std::string whole(1024, 'x');
  EXPECT_EQ(errorForTerminal(whole, Charset::kUtf8), whole);
}

TEST(FieldText, ColumnsOfWhatIsShown) {
  EXPECT_EQ(terminalWidth("bob"), 3u);
  EXPECT_EQ(terminalWidth("\xe5\xb1\xb1\xe7\x94\xb0"), 4u);              // two CJK ideographs
  EXPECT_EQ(terminalWidth("\xea\xb0\x80\xef\xbd\x81"), 4u);              // Hangul, fullwidth a
  EXPECT_EQ(terminalWidth("e\xcc\x81"), 1u);                             // e and a combining acute
  EXPECT_EQ(terminalWidth("\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8"), 2u);  // conjoining jamo
  EXPECT_EQ(terminalWidth("\xf0\x9f\x98\x80"), 2u);                      // emoji
  EXPECT_EQ(terminalWidth("\xc3\xa9t\xc3\xa9"), 3u);
}

// The table is what the generator makes of the Unicode data Debian installs.
TEST(UnicodeTable, IsTheGeneratorsOutput) {
  const std::string source = std::string(HV_TEST_SOURCE_DIR) + "/..";
  const hv::test::RunResult result = hv::test::run(
      hv::test::shellOptions("python3 " + source + "/tools/unicode/generate.py --check " + source +
                             "/src/term/unicode_table.cpp"));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_STREQ(unicode::kRelease, "15.0.0");
}

}  // namespace
}  // namespace hv::term
