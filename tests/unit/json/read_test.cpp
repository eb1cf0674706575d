/*
 * Lays down the rules for filling records from JSON and the exact error texts when that fails. Two
 * tables carry most of it: ReadRules reads each text into a pre-filled record and compares the
 * compact output, and ReadErrors compares the message of each refusal. The single tests after them
 * cover what a table row cannot show well, such as several reads into one record, top-level lists,
 * very long or deeply nested input, and the isValid and firstToken helpers. The record types come
 * from sample_records.hpp.
 */
#include "json/read.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/write.hpp"
#include "sample_records.hpp"

namespace {

using probe::Sample;

// The state every reading case starts from: some fields pre-filled, the rest empty.
Sample prefilled() {
  // Non-default starting values make it visible whether a read leaves a field alone or resets it
  // to empty.
  Sample s;
  s.Text = "pre";
  s.U = 9;
  s.I = -9;
  s.Flag = true;
  s.Words = std::vector<std::string>{"w"};
  return s;
}

// The compact form of prefilled(), so the two must change together. The key opt is not in it
// because an absent optional scalar is left out of the output, unlike absent lists and references,
// which are written as null.
constexpr std::string_view kPrefilled =
    R"({"text":"pre","u":9,"i":-9,"mode":0,"flag":true,"words":["w"],"tags":[],"ref":null,)"
    R"("slots":null,"leaves":[]})";

struct ReadCase {
  const char* rule;
  std::string input;
  std::string expected;  // compact form of the record after reading
};

// GoogleTest finds this function through the argument's type and shows the rule when a case fails,
// instead of the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.rule;
}

class ReadRules : public testing::TestWithParam<ReadCase> {};

// Comparing the whole record, not just the field a case is about, also shows that nothing else was
// touched.
TEST_P(ReadRules, FillsTheRecord) {
  const ReadCase& c = GetParam();
  Sample s = prefilled();
  auto read = hv::json::readWhole(c.input, s);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(hv::json::compact(s), c.expected);
}

// Gives kPrefilled with the first occurrence of one piece replaced. The piece must occur in it:
// otherwise find returns npos and replace throws std::out_of_range.
std::string with(std::string_view from, std::string_view replacement) {
  std::string text(kPrefilled);
  text.replace(text.find(from), from.size(), replacement);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Json, ReadRules,
    testing::Values(
        ReadCase{"missing keys keep their values", "{}", std::string(kPrefilled)},
        ReadCase{"top-level null leaves the record untouched", " null ", std::string(kPrefilled)},
        ReadCase{"null keeps scalars, makes lists and references absent, clears plain lists",
                 R"({"text":null,"u":null,"i":null,"mode":null,"flag":null,"words":null,)"
                 R"("tags":null,"ref":null,"slots":null,"leaves":null,"opt":null})",
                 with(R"("words":["w"])", R"("words":null)")},
        ReadCase{"empty array gives a present empty list", R"({"words":[]})",
                 with(R"(["w"])", "[]")},
        ReadCase{"later value of a repeated key wins", R"({"text":"a","text":"b"})",
                 with(R"("pre")", R"("b")")},
        ReadCase{"later list replaces the earlier one", R"({"words":["a","b"],"words":["c"]})",
                 with(R"(["w"])", R"(["c"])")},
        ReadCase{"later object is applied to the record the earlier one created",
                 R"({"ref":{"name":"x","n":1},"ref":{"n":2}})",
                 with(R"("ref":null)", R"("ref":{"name":"x","n":2})")},
        ReadCase{"null after an object makes the reference absent again",
                 R"({"ref":{"name":"x"},"ref":null})", std::string(kPrefilled)},
        ReadCase{"keys match ignoring ASCII case", R"({"TEXT":"up","Words":["W"]})",
                 R"({"text":"up","u":9,"i":-9,"mode":0,"flag":true,"words":["W"],"tags":[],)"
                 R"("ref":null,"slots":null,"leaves":[]})"},
        ReadCase{"unknown keys are skipped with their values",
                 R"({"x":{"deep":[1,{"y":null},"z",true]},"u":1,"y":[[[]]]})",
                 with(R"("u":9)", R"("u":1)")},
        ReadCase{"null elements of a list of references stay absent",
                 R"({"slots":[null,{"name":"s"},null]})",
                 with(R"("slots":null)", R"("slots":[null,{"name":"s","n":0},null])")},
        ReadCase{"null elements of a plain list of records are empty records",
                 R"({"leaves":[{"name":"a"},null]})",
                 with(R"("leaves":[])", R"("leaves":[{"name":"a","n":0},{"name":"","n":0}])")},
        ReadCase{"integer limits", R"({"u":18446744073709551615,"i":-9223372036854775808})",
                 with(R"("u":9,"i":-9)", R"("u":18446744073709551615,"i":-9223372036854775808)")},
        ReadCase{"a distinct integer type takes any integer", R"({"mode":-4})",
                 with(R"("mode":0)", R"("mode":-4)")},
        ReadCase{"signed zero written with a minus sign", R"({"i":-0})",
                 with(R"("i":-9)", R"("i":0)")},
        ReadCase{"escapes are decoded", R"({"text":"\u00e9\n\"\\\/\ud83d\ude00"})",
                 with(R"("pre")", "\"\xC3\xA9\\n\\\"\\\\/\xF0\x9F\x98\x80\"")},
        ReadCase{"each invalid UTF-8 byte becomes U+FFFD",
                 "{\"text\":\"a\xFF"
                 "b\xE2\x82\"}",
                 with(R"("pre")",
                      "\"a\xEF\xBF\xBD"
                      "b\xEF\xBF\xBD\xEF\xBF\xBD\"")},
        ReadCase{"an escaped lone surrogate becomes U+FFFD", R"({"text":"\ud800x\\ud800\udc00"})",
                 with(R"("pre")", "\"\xEF\xBF\xBDx\\\\ud800\xEF\xBF\xBD\"")},
        ReadCase{"present optional scalars are kept, empty ones too", R"({"opt":""})",
                 with("]}", R"(],"opt":""})")},
        ReadCase{"plain list of strings", R"({"tags":["a",null,"b"]})",
                 with(R"("tags":[])", R"("tags":["a","","b"])")},
        ReadCase{"white space around the value", " \t\r\n{\"flag\":false}\n",
                 with("true", "false")}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::to_string(info.index); });

struct ErrorCase {
  std::string input;
  std::string error;
};

// The input identifies a failing case here, as these cases carry no rule text.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.input;
}

class ReadErrors : public testing::TestWithParam<ErrorCase> {};

// The record starts empty and is not looked at afterwards; only the message is fixed, not what a
// failed read leaves behind.
TEST_P(ReadErrors, FailWithTheirText) {
  Sample s;
  auto read = hv::json::readWhole(GetParam().input, s);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, GetParam().error);
}

// A wrong type is reported with the path to the value, joined by dots and indexes and spelled as
// in the input, hence "Slots[1].N"; at the top level there is no path. Numbers are quoted as
// written, and -0 is refused for an unsigned field though a signed one takes it. Malformed text
// gives a zero-based byte offset instead: in {"u":1,} seven bytes come before the brace that may
// not follow a comma, so the offset is 7.
INSTANTIATE_TEST_SUITE_P(
    Json, ReadErrors,
    testing::Values(
        ErrorCase{R"({"u":-1})", R"(cannot read "u": expected an unsigned integer, found -1)"},
        ErrorCase{R"({"u":-0})", R"(cannot read "u": expected an unsigned integer, found -0)"},
        ErrorCase{R"({"u":1.5})", R"(cannot read "u": expected an unsigned integer, found 1.5)"},
        ErrorCase{R"({"u":1e2})", R"(cannot read "u": expected an unsigned integer, found 1e2)"},
        ErrorCase{R"({"u":18446744073709551616})",
                  R"(cannot read "u": expected an unsigned integer, found 18446744073709551616)"},
        ErrorCase{R"({"u":"1"})",
                  R"(cannot read "u": expected an unsigned integer, found a string)"},
        ErrorCase{R"({"i":9223372036854775808})",
                  R"(cannot read "i": expected an integer, found 9223372036854775808)"},
        ErrorCase{R"({"i":1.0})", R"(cannot read "i": expected an integer, found 1.0)"},
        ErrorCase{R"({"text":5})", R"(cannot read "text": expected a string, found 5)"},
        ErrorCase{R"({"text":{}})", R"(cannot read "text": expected a string, found an object)"},
        ErrorCase{R"({"flag":"true"})",
                  R"(cannot read "flag": expected a boolean, found a string)"},
        ErrorCase{R"({"u":true})", R"(cannot read "u": expected an unsigned integer, found true)"},
        ErrorCase{R"({"words":5})",
                  R"(cannot read "words": expected an array of strings, found 5)"},
        ErrorCase{R"({"words":{}})",
                  R"(cannot read "words": expected an array of strings, found an object)"},
        ErrorCase{R"({"words":["a",1]})", R"(cannot read "words[1]": expected a string, found 1)"},
        ErrorCase{R"({"ref":[]})", R"(cannot read "ref": expected a JSON object, found an array)"},
        ErrorCase{R"({"slots":{}})",
                  R"(cannot read "slots": expected an array of objects, found an object)"},
        ErrorCase{R"({"slots":[null,{"n":false}]})",
                  R"(cannot read "slots[1].n": expected an integer, found false)"},
        ErrorCase{R"({"Slots":[null,{"N":false}]})",
                  R"(cannot read "Slots[1].N": expected an integer, found false)"},
        ErrorCase{R"({"ref":{"name":"a","n":"b"}})",
                  R"(cannot read "ref.n": expected an integer, found a string)"},
        ErrorCase{"[]", "expected a JSON object, found an array"},
        ErrorCase{R"("x")", "expected a JSON object, found a string"},
        ErrorCase{"12", "expected a JSON object, found 12"},
        ErrorCase{"", "unexpected end of JSON input"},
        ErrorCase{" \n", "unexpected end of JSON input"},
        ErrorCase{R"({"u":)", "unexpected end of JSON input"},
        ErrorCase{R"({"u":1,})", "syntax error at offset 7"},
        ErrorCase{"{\"text\":\"a\nb\"}", "syntax error at offset 10"},
        ErrorCase{R"({"u":01})", "syntax error at offset 6"},
        ErrorCase{"{} x", "syntax error at offset 3: unexpected data after the JSON value"},
        ErrorCase{"{}{}", "syntax error at offset 2: unexpected data after the JSON value"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::to_string(info.index); });

// The key "name" fits both fields when case is ignored, and goes to Lower. Both reads use the same
// record, so Lower keeping its value after the second shows that one key fills one field.
TEST(ReadKeys, ExactKeyWinsOverEarlierCaseInsensitiveMatch) {
  probe::Twins t;
  ASSERT_TRUE(hv::json::readWhole(R"({"name":"lower"})", t));
  EXPECT_EQ(t.Upper, "");
  EXPECT_EQ(t.Lower, "lower");
  ASSERT_TRUE(hv::json::readWhole(R"({"NAME":"first"})", t));
  EXPECT_EQ(t.Upper, "first");
  EXPECT_EQ(t.Lower, "lower");
}

// Everything after the first closing brace is ignored, even text that is not JSON.
TEST(ReadFirst, ReadsOnlyTheFirstValue) {
  Sample s;
  ASSERT_TRUE(hv::json::readFirst(R"({"u":1} {"u":2} trailing {[ garbage)", s));
  EXPECT_EQ(s.U, 1u);

  // The same kind of input is refused when the whole text must be one value. The first object
  // takes 7 bytes and a space follows, so the second object starts at offset 8.
  auto whole = hv::json::readWhole(R"({"u":1} {"u":2})", s);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().text, "syntax error at offset 8: unexpected data after the JSON value");
}

// No input at all is an error, unlike a null, which succeeds and leaves the record as it was.
TEST(ReadFirst, EmptyBodyIsEndOfInput) {
  Sample s;
  auto read = hv::json::readFirst("", s);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "unexpected end of JSON input");
}

// The three reads share one record and their order matters. The key c belongs to the outer record
// and creates nothing, B creates Inner, and the last read adds to that same Inner instead of
// making a new one, so B is still 3.
TEST(ReadEmbedded, SummaryKeysCreateTheEmbeddedRecord) {
  probe::Whole w;
  ASSERT_TRUE(hv::json::readWhole(R"({"c":"x"})", w));
  EXPECT_FALSE(w.Inner);
  ASSERT_TRUE(hv::json::readWhole(R"({"B":3})", w));
  ASSERT_TRUE(w.Inner);
  EXPECT_EQ(w.Inner->B, 3u);
  ASSERT_TRUE(hv::json::readWhole(R"({"a":"y"})", w));
  EXPECT_EQ(w.Inner->B, 3u);
  EXPECT_EQ(w.Inner->A, "y");
}

TEST(ReadTopLevelList, NullElementsStayAbsent) {
  std::vector<std::optional<probe::Leaf>> list;
  ASSERT_TRUE(hv::json::readWhole(R"([null,{"name":"a","extra":1}])", list));
  EXPECT_EQ(hv::json::compact(list), R"([null,{"name":"a","n":0}])");

  // A wrong type for the list itself is reported without a path, while a wrong element is named by
  // its index alone, since no key stands before it.
  auto wrong = hv::json::readWhole("{}", list);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text, "expected an array of objects, found an object");

  auto element = hv::json::readWhole("[1]", list);
  ASSERT_FALSE(element);
  EXPECT_EQ(element.error().text, R"(cannot read "[0]": expected a JSON object, found 1)");
}

// A null is accepted where an array is expected and counts as a list without elements. In a list
// of plain records, elements are stored directly, without an absent state.
TEST(ReadTopLevelList, NullGivesAnEmptyList) {
  std::vector<probe::Leaf> list;
  ASSERT_TRUE(hv::json::readWhole("null", list));
  EXPECT_TRUE(list.empty());
  ASSERT_TRUE(hv::json::readWhole(R"([{"n":1},{"n":2}])", list));
  EXPECT_EQ(list.size(), 2u);
}

// The 500 nested arrays must be skipped with every bracket matched, or the reader would not find
// the key u behind them.
TEST(ReadSkipping, DeepNestingInsideAnUnknownKey) {
  std::string deep = R"({"x":)" + std::string(500, '[') + std::string(500, ']') + R"(,"u":4})";
  Sample s;
  ASSERT_TRUE(hv::json::readWhole(deep, s));
  EXPECT_EQ(s.U, 4u);
}

TEST(ReadStrings, LongEscapedStringsAndKeysComeWhole) {
  std::string escaped;
  for (int i = 0; i < 3000; ++i) escaped += "line " + std::to_string(i) + "\\n\\u00e9\xFF";
  std::string longKey = "text" + std::string(5000, 'k') + "\\t";
  Sample s;
  ASSERT_TRUE(hv::json::readWhole(
      "{\"" + longKey + "\":1,\"te\\u0078t\":\"" + escaped + "\",\"" + longKey + "\":2}", s));
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "line " + std::to_string(i) + "\n\xC3\xA9\xEF\xBF\xBD";
  EXPECT_EQ(s.Text, expected);
}

// Any kind of value may stand at the top, scalars included, with white space around it; a second
// value or stray text after it makes the input invalid.
TEST(IsValid, AcceptsExactlyOneValue) {
  for (const char* text : {"{}", " [1, 2] ", "\"x\"", "null", "0", "-1.5e3", "\t{\"a\":[{}]}\n"}) {
    EXPECT_TRUE(hv::json::isValid(text)) << text;
  }
  for (const char* text : {"", "  ", "{", "{} {}", "[1,]", "nul", "{\"a\"}", "01", "'x'", "[] x"}) {
    EXPECT_FALSE(hv::json::isValid(text)) << text;
  }
}

// Only the first token is judged, so texts that are broken further on, such as "{]" or "[1,",
// still give a kind.
TEST(FirstToken, KindOfTheFirstToken) {
  using hv::json::Token;
  const std::pair<const char*, Token> cases[] = {
      {" [", Token::Array},       {"[1,", Token::Array},     {"{]", Token::Object},
      {"\"s\" x", Token::String}, {"true", Token::Boolean},  {"false", Token::Boolean},
      {"null,", Token::Null},     {" -1.5 ", Token::Number}, {"0", Token::Number},
  };
  for (const auto& [text, kind] : cases) {
    auto token = hv::json::firstToken(text);
    ASSERT_TRUE(token) << text << ": " << token.error().text;
    EXPECT_EQ(*token, kind) << text;
  }
}

// Blank input has no token and gives "EOF", whereas a token that starts and breaks off, like
// "tru", gives the end of input error. Leading white space counts towards the offset, so the
// bracket after two spaces is at 2.
TEST(FirstToken, NoTokenOrAMalformedOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF"},
      {" \n\t", "EOF"},
      {"x", "syntax error at offset 0"},
      {"  ]", "syntax error at offset 2"},
      {"tru", "unexpected end of JSON input"},
      {"\"open", "unexpected end of JSON input"},
  };
  for (const auto& [text, error] : cases) {
    auto token = hv::json::firstToken(text);
    ASSERT_FALSE(token) << text;
    EXPECT_EQ(token.error().text, error) << text;
  }
}

}  // namespace
