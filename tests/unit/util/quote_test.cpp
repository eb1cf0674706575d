#include <gtest/gtest.h>

#include <string>

#include "util/printable.hpp"
#include "util/quote.hpp"

namespace hv::util {
namespace {

struct QuoteCase {
  std::string in;
  std::string quoted;        // quote()
  std::string backOrDouble;  // quoteBackOrDouble()
};

TEST(Quote, Table) {
  const QuoteCase cases[] = {
      {"", "\"\"", "``"},
      {"plain text", "\"plain text\"", "`plain text`"},
      {"say \"hi\"", "\"say \\\"hi\\\"\"", "`say \"hi\"`"},
      {"back\\slash", "\"back\\\\slash\"", "`back\\slash`"},
      {"tick`", "\"tick`\"", "\"tick`\""},
      {"a\tb", "\"a\\tb\"", "`a\tb`"},
      {"\a\b\f\n\r\v", "\"\\a\\b\\f\\n\\r\\v\"", "\"\\a\\b\\f\\n\\r\\v\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\"", "\"nul\\x00x\""},
      {"\x1b[0m\x7f", "\"\\x1b[0m\\x7f\"", "\"\\x1b[0m\\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
       "`caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80`"},
      // Invalid UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate.
      {"a\x80z", "\"a\\x80z\"", "\"a\\x80z\""},
      {"\xe2\x82", "\"\\xe2\\x82\"", "\"\\xe2\\x82\""},
      {"\xc0\xaf", "\"\\xc0\\xaf\"", "\"\\xc0\\xaf\""},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\"", "\"\\xed\\xa0\\x80\""},
      // Valid but not printable: C1 control, no-break space, line separator, byte order mark,
      // a private-use plane character.
      {"\xc2\x85", "\"\\u0085\"", "\"\\u0085\""},
      {"\xc2\xa0", "\"\\u00a0\"", "\"\\u00a0\""},
      {"\xe2\x80\xa8", "\"\\u2028\"", "\"\\u2028\""},
      {"\xef\xbb\xbf", "\"\\ufeff\"", "\"\\ufeff\""},
      {"\xf3\xb0\x80\x80", "\"\\U000f0000\"", "\"\\U000f0000\""},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(quote(c.in), c.quoted) << c.quoted;
    EXPECT_EQ(quoteBackOrDouble(c.in), c.backOrDouble) << c.quoted;
  }
}

TEST(Quote, VisibleShowsWhatWouldActOnATerminalAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain \"text\" with a back\\slash, `ticks` and\ttabs",
       "plain \"text\" with a back\\slash, `ticks` and\ttabs"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // C0 controls but TAB, and DEL.
      {"a\nb\r\n", "a\\nb\\r\\n"},
      {"\a\b\f\v", "\\a\\b\\f\\v"},
      {std::string("\x1b[2J\0\x7f", 6), "\\x1b[2J\\x00\\x7f"},
      // C1 controls, as characters and as bare bytes (which are not UTF-8).
      {"\xc2\x80\xc2\x9b"
       "31m\xc2\x9f\xc2\xa0",
       "\\u0080\\u009b31m\\u009f\xc2\xa0"},
      {"\x9b"
       "31m",
       "\\x9b31m"},
      // Bidirectional embeddings, overrides and isolates, and their neighbours that stay.
      {"\xe2\x80\xa9\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf",
       "\xe2\x80\xa9\\u202a\\u202e\xe2\x80\xaf"},
      {"\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa",
       "\xe2\x81\xa5\\u2066\\u2069\xe2\x81\xaa"},
      // Not UTF-8: a lone continuation byte, a cut sequence at the end, an overlong form.
      {"a\x80z\xe2\x82", "a\\x80z\\xe2\\x82"},
      {"\xc0\xaf", "\\xc0\\xaf"},
  };
  for (const auto& [in, shown] : cases) EXPECT_EQ(visible(in), shown) << quote(in);
  std::string out = "kept ";
  appendVisible(out, "\x1b");
  EXPECT_EQ(out, "kept \\x1b");
}

TEST(Quote, SingleCharacters) {
  EXPECT_EQ(quoteChar(U'v'), "'v'");
  EXPECT_EQ(quoteChar(U'\''), "'\\''");
  EXPECT_EQ(quoteChar(U'"'), "'\"'");
  EXPECT_EQ(quoteChar(U'\n'), "'\\n'");
  EXPECT_EQ(quoteChar(0x01), "'\\x01'");
  EXPECT_EQ(quoteChar(0xE9), "'\xc3\xa9'");
  EXPECT_EQ(quoteChar(0x85), "'\\u0085'");
  EXPECT_EQ(quoteChar(0xD800), "'\xef\xbf\xbd'");
  EXPECT_EQ(quoteChar(0x110000), "'\xef\xbf\xbd'");
}

TEST(Quote, PrintableTableEdges) {
  EXPECT_TRUE(isPrintable(U' '));
  EXPECT_TRUE(isPrintable(U'~'));
  EXPECT_FALSE(isPrintable(0x7F));
  EXPECT_FALSE(isPrintable(0x9F));
  EXPECT_FALSE(isPrintable(0xA0));
  EXPECT_TRUE(isPrintable(0xA1));
  EXPECT_FALSE(isPrintable(0xAD));  // soft hyphen: a format character
  EXPECT_TRUE(isPrintable(0x4E2D));
  EXPECT_FALSE(isPrintable(0x3000));  // ideographic space
  EXPECT_TRUE(isPrintable(0xFFFD));
  EXPECT_TRUE(isPrintable(0x1F600));
  EXPECT_FALSE(isPrintable(0xE0001));  // language tag
  EXPECT_FALSE(isPrintable(0x10FFFF));
}

}  // namespace
}  // namespace hv::util
