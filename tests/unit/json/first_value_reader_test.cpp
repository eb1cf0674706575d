/*
 * Checks that a JSON text fed to FirstValueReader in pieces gives the same record, or the same
 * error text, as readFirst gives for the whole text. The helpers turn either result into one
 * string, so the two ways can be compared directly. The later cases cover what the reader keeps
 * between calls: the running offset, the fact that the value is complete, and the first error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/write.hpp"
#include "sample_records.hpp"

namespace {

using hv::json::FirstValueReader;
using probe::Sample;

// The record as compact JSON after a successful read, or the error text.
std::string outcome(const hv::Result<>& read, const Sample& s) {
  // On failure only the error text counts; whatever was already stored in the record is not
  // compared.
  return read ? hv::json::compact(s) : "error: " + read.error().text;
}

std::string readAtOnce(std::string_view text) {
  Sample s;
  auto read = hv::json::readFirst(text, s);
  return outcome(read, s);
}

// Feeds the pieces in order, stopping once the reader wants nothing more, as a body reader does.
std::string readInPieces(const std::vector<std::string_view>& pieces) {
  Sample s;
  FirstValueReader reader(s);
  for (auto piece : pieces) {
    auto fed = reader.feed(piece);
    // A refused piece ends the run at once, without finish, and gives the error that feed
    // reported.
    if (!fed) return outcome(std::unexpected(fed.error()), s);
    if (*fed) return outcome({}, s);
  }
  // Reached only when the pieces run out before feed has reported a complete value; a text that
  // breaks off gets its error here.
  return outcome(reader.finish(), s);
}

// Texts whose tokens, escapes and errors can be cut anywhere by the end of a piece.
const std::vector<std::string> kTexts = {
    R"({"text":"plain","u":18446744073709551615,"i":-5,"flag":true})",
    R"({"TEXT":"case","words":["a","b"],"ref":{"name":"n","n":3},"slots":[null,{"n":1}]})",
    R"({"text":"\u00e9\n\"\\\/\ud83d\ude00 \u003c\u0026"})",
    R"({"text":"\ud800x\\ud800\udc00","opt":"\udc00\ud800"})",
    R"({"text":"\ud83d\ud83d\ude00 and \ud83d"})",
    "{\"text\":\"a\xFF\xC3\",\"t\xFFx\":1,\"words\":[\"\xE2\x80\"]}",
    R"({"u":1} {"u":2} trailing {[ garbage)",
    R"({"u":1}\ud800)",
    "  \n 12",
    "null  ",
    R"({"u":"x"})",
    R"({"slots":[null,{"n":false}]})",
    R"({"u":-1})",
    R"({"u":1.5})",
    R"({"u":1,})",
    R"({"u":01})",
    "{\"text\":\"a\nb\"}",
    R"({"u":tru})",
    R"({"flag":fals,"u":1})",
    R"({"opt":nul})",
    R"({"flag":t,"u":1})",
    R"({"words":["t","f"],"text":"a t, f: n","flag":false,"opt":null,"u":1e+x})",
    R"([t,t,t])",
    R"({"u":-x})",
    R"({"text":"\u12")",
    R"({"text":"\ud800\u12x"})",
    R"({"text":"\ud800\u12")",
    R"({"text":"\ud800\ud800\uzz"})",
    R"({"text":"open)",
    "",
    " \n",
};

// Each text is tried whole, split in two at every position and byte by byte. Cuts at 0 and at the
// text's length make one piece empty, so empty pieces must be harmless too.
TEST(FirstValueReader, AnyCutGivesWhatReadingAtOnceGives) {
  for (const std::string& text : kTexts) {
    const std::string expected = readAtOnce(text);
    std::string_view whole(text);
    EXPECT_EQ(readInPieces({whole}), expected) << text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(readInPieces({whole.substr(0, cut), whole.substr(cut)}), expected)
          << text << " cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(whole.substr(i, 1));
    EXPECT_EQ(readInPieces(bytes), expected) << text << " byte by byte";
  }
}

// The first piece holds 6 bytes and the second 7, so the closing brace, wrong after a comma,
// stands at offset 13 of the whole text although it is byte 0 of its own piece.
TEST(FirstValueReader, OffsetsCountEveryPiece) {
  EXPECT_EQ(readInPieces({R"({"u":1)", R"(,"i":2,)", "}"}), "error: syntax error at offset 13");
}

// Each value_or names the opposite of the expected answer, so an error cannot pass for either one.
// Once the value is complete, later pieces are accepted without being parsed.
TEST(FirstValueReader, WantsNothingAfterTheValue) {
  Sample s;
  FirstValueReader reader(s);
  EXPECT_EQ(reader.feed(R"({"u":)").value_or(true), false);
  EXPECT_EQ(reader.feed(R"(7}  )").value_or(false), true);
  EXPECT_EQ(reader.feed("not looked at").value_or(false), true);
  EXPECT_TRUE(reader.finish());
  EXPECT_EQ(s.U, 7u);
}

// The brace fed afterwards would fit the text, yet feed and finish both repeat the first error
// instead of going on.
TEST(FirstValueReader, AFailureIsFinal) {
  Sample s;
  FirstValueReader reader(s);
  auto bad = reader.feed(R"({"u":"x")");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, R"(cannot read "u": expected an unsigned integer, found a string)");
  auto later = reader.feed("}");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().text, bad.error().text);
  auto finished = reader.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().text, bad.error().text);
}

}  // namespace
