/*
 * Checks how strings and single characters are quoted for display, and which code points count as
 * printable. The last decides much of the rest: in a string, a valid non-ASCII character that is
 * not printable shows as an escape of its code point, while a byte that is not valid UTF-8 shows
 * as an escape of that byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/quote.hpp"
#include "util/unicode_table.hpp"

namespace hv::util {
namespace {

// The back-quoted form has no escapes, so it serves only text that needs none. A backtick, a
// control character other than TAB, invalid UTF-8 or a character that is not printable makes it
// fall back to the double-quoted form.
struct QuoteCase {
  std::string in;
  std::string quoted;        // quote()
  std::string backOrDouble;  // quoteBackOrDouble()
};

TEST(Quote, Table) {
  // The NUL case gives its length, 5, because a string built from the literal alone would end at
  // the NUL.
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

TEST(Quote, SingleCharacters) {
  EXPECT_EQ(quoteChar(U'v'), "'v'");
  // Only the mark that delimits the result is escaped, so the double quote below stays bare.
  EXPECT_EQ(quoteChar(U'\''), "'\\''");
  EXPECT_EQ(quoteChar(U'"'), "'\"'");
  EXPECT_EQ(quoteChar(U'\n'), "'\\n'");
  EXPECT_EQ(quoteChar(0x01), "'\\x01'");
  EXPECT_EQ(quoteChar(0xE9), "'\xc3\xa9'");
  EXPECT_EQ(quoteChar(0x85), "'\\u0085'");
  // A surrogate and a number past 0x10FFFF are not characters and have no source bytes to show, so
  // both become U+FFFD.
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
  // One past the last code point: the lookup has to answer false here too.
  EXPECT_FALSE(isPrintable(0x110000));
  EXPECT_FALSE(isPrintable(0xE000));  // private use
  EXPECT_FALSE(isPrintable(0x0378));  // unassigned
  EXPECT_TRUE(isPrintable(0x1FAE8));  // new in Unicode 15
}

}  // namespace
}  // namespace hv::util
