/*
 * Pins down the exact text the JSON writer produces: string escaping, the compact and indented
 * forms, and output handed to a sink in pieces. Results are compared as whole strings, so key
 * order, spacing and the choice between null, [] and a left-out key are all part of what is
 * checked. One filled record goes through both forms, which keeps their expectations comparable.
 * The sink tests join the pieces and compare them with the text built in memory, then check that a
 * refused piece ends the writing with the sink's own error.
 */
#include "json/write.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_records.hpp"

namespace {

TEST(WriteString, Escapes) {
  // The control-character case passes its length of 5 because the literal starts with a zero byte,
  // which would otherwise end it. The literal with \xFF is split since a following b would be read
  // as another hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", R"("plain text")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0\x01\x1f\b\f", 5), R"("\u0000\u0001\u001f\u0008\u000c")"},
      {"\x7f/", "\"\x7f/\""},
      {"<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD",
       "\"caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD\""},
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                      // overlong
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"", R"("")"},
  };
  for (const auto& [text, expected] : cases) {
    std::string out;
    hv::json::appendString(out, text);
    EXPECT_EQ(out, expected);
  }
}

TEST(WriteString, FindsWhatToEscapeAtAnyPlaceInALongText) {
  // The last two pieces must come out unchanged, so a scan that escapes too much fails here as
  // well.
  const std::pair<std::string, std::string> pieces[] = {
      {"\"", R"(\")"},
      {"<", R"(\u003c)"},
      {"&", R"(\u0026)"},
      {"\x01", R"(\u0001)"},
      {"\x1f", R"(\u001f)"},
      {"\xFF", R"(\ufffd)"},
      {"\xE2\x80\xA9", R"(\u2029)"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\x7f ~", "\x7f ~"},
  };
  for (const auto& [piece, escaped] : pieces) {
    // The filler is 20 letters in all, split around the piece: at 3 there are 3 before and 17
    // after. This moves the piece across word boundaries, and the letters on both sides must
    // survive.
    for (std::size_t at = 0; at <= 20; ++at) {
      std::string before(at, 'a'), after(20 - at, 'z');
      std::string out;
      hv::json::appendString(out, before + piece + after);
      EXPECT_EQ(out, "\"" + before + escaped + after + "\"") << escaped << " at " << at;
    }
  }
}

TEST(WriteCompact, TextsLongerThanAnOutputBlock) {
  probe::Leaf leaf;
  std::string expected;
  // The name grows to about 379,000 bytes and its written form to about 709,000, because < and >
  // take six bytes each and the line feed two.
  for (int i = 0; i < 30000; ++i) {
    leaf.Name += "line <" + std::to_string(i) + ">\n";
    expected += R"(line \u003c)" + std::to_string(i) + R"(\u003e\n)";
  }
  EXPECT_EQ(hv::json::compact(leaf), R"({"name":")" + expected + R"(","n":0})");
}

// Its keys are no plain identifiers: one holds a space, the other <, a quote and a two-byte
// letter. The first two of those are escaped in a key just as in a value, while the letter stays
// as it is.
struct OddKeys {
  std::string Plain;
  std::string Odd;
};
constexpr auto jsonFields(hv::json::Type<OddKeys>) {
  return std::tuple{hv::json::field("plain key", &OddKeys::Plain),
                    hv::json::field("a<b\"c\xC3\xA9", &OddKeys::Odd)};
}

TEST(WriteKeys, EscapedLikeOtherTexts) {
  EXPECT_EQ(hv::json::compact(OddKeys{"x", "y"}),
            "{\"plain key\":\"x\",\"a\\u003cb\\\"c\xC3\xA9\":\"y\"}");
  // By default, lines after the first start with a space and then one tab per level, so the
  // closing brace follows a lone space, and the text ends in a line feed.
  EXPECT_EQ(hv::json::indented(OddKeys{"x", "y"}),
            "{\n \t\"plain key\": \"x\",\n \t\"a\\u003cb\\\"c\xC3\xA9\": \"y\"\n }\n");
}

probe::Sample filled() {
  probe::Sample s;
  s.Text = "t";
  // The largest 64-bit unsigned value: going through a signed integer or a double would change its
  // digits.
  s.U = 18446744073709551615u;
  s.I = -5;
  s.M = probe::Mode{2};
  s.Flag = true;
  // Present but empty, which must give [] where the default record gives null.
  s.Words = std::vector<std::string>{};
  s.Tags = {"a", "b"};
  s.Ref = probe::Leaf{"r", 1};
  s.Slots = std::vector<std::optional<probe::Leaf>>{std::nullopt, probe::Leaf{"s", 0}};
  return s;
}

TEST(WriteCompact, KeysInOrderNullForAbsentAndBracketsForEmpty) {
  // An absent Opt leaves no key at all, while absent Words, Ref and Slots are written as null.
  EXPECT_EQ(hv::json::compact(probe::Sample{}),
            R"({"text":"","u":0,"i":0,"mode":0,"flag":false,"words":null,"tags":[],"ref":null,)"
            R"("slots":null,"leaves":[]})");
  EXPECT_EQ(hv::json::compact(filled()),
            R"({"text":"t","u":18446744073709551615,"i":-5,"mode":2,"flag":true,"words":[],)"
            R"("tags":["a","b"],"ref":{"name":"r","n":1},"slots":[null,{"name":"s","n":0}],)"
            R"("leaves":[]})");
}

TEST(WriteCompact, OptionalScalarsOnlyWhenPresent) {
  probe::Request r;
  r.Name = "a";
  EXPECT_EQ(hv::json::compact(r), R"({"name":"a"})");
  // Empty, false and zero are still written: presence decides, not the value.
  r.Alias = "";
  r.Enabled = false;
  r.Count = 0;
  EXPECT_EQ(hv::json::compact(r), R"({"name":"a","alias":"","enabled":false,"count":0})");
}

TEST(WriteCompact, EmbeddedRecordWritesItsKeysOnlyWhenPresent) {
  probe::Whole w;
  w.C = "c";
  EXPECT_EQ(hv::json::compact(w), R"({"c":"c"})");
  w.Inner = probe::Part{};
  EXPECT_EQ(hv::json::compact(w), R"({"a":"","b":0,"c":"c"})");
}

TEST(WriteCompact, Lists) {
  std::vector<std::optional<probe::Leaf>> list{probe::Leaf{"<", 1}, std::nullopt};
  EXPECT_EQ(hv::json::compact(list), R"([{"name":"\u003c","n":1},null])");
  EXPECT_EQ(hv::json::compact(std::vector<std::optional<probe::Leaf>>{}), "[]");
}

TEST(WriteIndented, OutputForm) {
  EXPECT_EQ(hv::json::indented(filled()),
            "{\n"
            " \t\"text\": \"t\",\n"
            " \t\"u\": 18446744073709551615,\n"
            " \t\"i\": -5,\n"
            " \t\"mode\": 2,\n"
            " \t\"flag\": true,\n"
            " \t\"words\": [],\n"
            " \t\"tags\": [\n"
            " \t\t\"a\",\n"
            " \t\t\"b\"\n"
            " \t],\n"
            " \t\"ref\": {\n"
            " \t\t\"name\": \"r\",\n"
            " \t\t\"n\": 1\n"
            " \t},\n"
            " \t\"slots\": [\n"
            " \t\tnull,\n"
            " \t\t{\n"
            " \t\t\t\"name\": \"s\",\n"
            " \t\t\t\"n\": 0\n"
            " \t\t}\n"
            " \t],\n"
            " \t\"leaves\": []\n"
            " }\n");
}

TEST(WriteIndented, EmptyContainersStayOnTheirLine) {
  EXPECT_EQ(hv::json::indented(probe::Empty{}), "{}\n");
  EXPECT_EQ(hv::json::indented(std::vector<probe::Leaf>{}), "[]\n");
}

TEST(WriteIndented, OtherPrefixAndUnitWithoutFinalLineFeed) {
  probe::Request r;
  r.Name = "n";
  r.Count = 3;
  // The three settings are the prefix of the lines after the first, the unit per level, and
  // whether a final line feed is written.
  EXPECT_EQ(hv::json::indented(r, {"", "    ", false}),
            "{\n    \"name\": \"n\",\n    \"count\": 3\n}");
}

// Collects what it is given; fails from the given call on.
struct Sink {
  std::vector<std::string> pieces;
  std::size_t failFrom = SIZE_MAX;
  hv::Result<> write(std::string_view text) {
    // The count of pieces already taken is compared, so failFrom = 1 accepts the first piece and
    // refuses the second.
    if (pieces.size() >= failFrom) return hv::fail("write /dev/stdout: broken pipe");
    pieces.emplace_back(text);
    return {};
  }
};

std::vector<probe::Leaf> manyLeaves() {
  return std::vector<probe::Leaf>(20000, probe::Leaf{"leaf", 12345});
}

TEST(WriteIndented, ToASinkInPieces) {
  auto leaves = manyLeaves();
  Sink sink;
  ASSERT_TRUE(hv::json::writeIndented(sink, leaves));
  // Without this the comparison below would also pass for a writer that hands over one big piece.
  EXPECT_GT(sink.pieces.size(), 1u);
  std::string joined;
  for (const auto& piece : sink.pieces) joined += piece;
  EXPECT_EQ(joined, hv::json::indented(leaves));
}

TEST(WriteIndented, SinkFailureIsReturned) {
  Sink sink;
  sink.failFrom = 1;
  auto written = hv::json::writeIndented(sink, manyLeaves());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "write /dev/stdout: broken pipe");
  EXPECT_EQ(sink.pieces.size(), 1u);
}

}  // namespace
