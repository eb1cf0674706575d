/*
 * Feeds argument lists to parseFlags and single words to readInt and readBool, and compares values
 * and error texts with tables. In the syntax table each row gets its own Vars and FlagSet, so a
 * value set by one row can't help the next one pass. parseFlags stores flag values through the
 * pointers given at registration and hands back the positional words or an error. The number and
 * word tests call the readers directly, so a failure there points at the reader rather than at the
 * splitting of arguments.
 */
#include <gtest/gtest.h>

#include "cli/flag.hpp"
#include "cli/parse.hpp"

namespace hv::cli {
namespace {

// The name starts as "unset" while the loop registers "" as its default, so a row that expects an
// empty name passes only if registration or parsing really wrote to the variable.
struct Vars {
  std::string name = "unset";
  bool json = false;
  bool verbose = false;
  std::int64_t count = 0;
};

// Defaults here equal the ones the loop registers, so a row lists just what its arguments change.
// When error is set, the other expectations are not looked at.
struct SyntaxCase {
  std::vector<std::string> args;
  std::string error;  // empty: success
  std::vector<std::string> positional = {};
  std::string name = "";
  bool json = false;
  bool verbose = false;
  std::int64_t count = 0;
};

TEST(FlagSyntax, Table) {
  // A group of short flags is read from left to right: in "-jvnvalue" the switches j and v take
  // nothing, then n takes the rest, "value". In "-jxv" j is already used up when x fails, so the
  // message quotes "-xv". A switch takes a value only after "=", which is why "--json false"
  // leaves "false" as a positional.
  const SyntaxCase cases[] = {
      {.args = {}, .error = ""},
      {.args = {"--name", "x"}, .error = "", .name = "x"},
      {.args = {"--name=x"}, .error = "", .name = "x"},
      {.args = {"--name=a=b"}, .error = "", .name = "a=b"},
      {.args = {"--name="}, .error = "", .name = ""},
      {.args = {"-n", "x"}, .error = "", .name = "x"},
      {.args = {"-nx"}, .error = "", .name = "x"},
      {.args = {"-n=x"}, .error = "", .name = "x"},
      {.args = {"-n="}, .error = "", .name = ""},
      {.args = {"--name", "--json"}, .error = "", .name = "--json"},
      {.args = {"--name", "a", "-n", "b"}, .error = "", .name = "b"},
      {.args = {"-jv"}, .error = "", .json = true, .verbose = true},
      {.args = {"-jvnvalue"}, .error = "", .name = "value", .json = true, .verbose = true},
      {.args = {"-vn", "x"}, .error = "", .name = "x", .verbose = true},
      {.args = {"--json"}, .error = "", .json = true},
      {.args = {"--json", "false"}, .error = "", .positional = {"false"}, .json = true},
      {.args = {"--json=false", "-j=F", "-v=True"}, .error = "", .verbose = true},
      {.args = {"-j", "--json=0"}, .error = ""},
      {.args = {"a", "--count", "0x10", "b", "-c=-7", "c"},
       .error = "",
       .positional = {"a", "b", "c"},
       .count = -7},
      {.args = {"-c1_000"}, .error = "", .count = 1000},
      {.args = {"x", "--", "--json", "-n", "y"},
       .error = "",
       .positional = {"x", "--json", "-n", "y"}},
      {.args = {"-", ""}, .error = "", .positional = {"-", ""}},
      {.args = {"--nope"}, .error = "unknown flag: --nope"},
      {.args = {"--nope=1"}, .error = "unknown flag: --nope"},
      {.args = {"-x"}, .error = "unknown shorthand flag: 'x' in -x"},
      {.args = {"-jxv"}, .error = "unknown shorthand flag: 'x' in -xv"},
      {.args = {"-x=1"}, .error = "unknown shorthand flag: 'x' in -x=1"},
      {.args = {"-\x01"}, .error = "unknown shorthand flag: '\\x01' in -\x01"},
      {.args = {"--name"}, .error = "flag needs an argument: --name"},
      {.args = {"-n"}, .error = "flag needs an argument: 'n' in -n"},
      {.args = {"-jn"}, .error = "flag needs an argument: 'n' in -n"},
      {.args = {"---json"}, .error = "bad flag syntax: ---json"},
      {.args = {"--=x"}, .error = "bad flag syntax: --=x"},
      {.args = {"--json=maybe"},
       .error = "invalid argument \"maybe\" for \"-j, --json\" flag: invalid syntax"},
      {.args = {"-j="}, .error = "invalid argument \"\" for \"-j, --json\" flag: invalid syntax"},
      {.args = {"--count", "ten"},
       .error = "invalid argument \"ten\" for \"-c, --count\" flag: invalid syntax"},
      {.args = {"--count=9223372036854775808"},
       .error = "invalid argument \"9223372036854775808\" for \"-c, --count\" flag: value out of "
                "range"},
      {.args = {"--long-only=\"q\""},
       .error = "invalid argument \"\\\"q\\\"\" for \"--long-only\" flag: invalid syntax"},
  };
  for (const SyntaxCase& c : cases) {
    std::string trace;
    // Brackets keep empty arguments visible in a failure message: {"-", ""} becomes "[-][]".
    for (const std::string& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    Vars v;
    bool longOnly = false;
    FlagSet flags;
    flags.addString(&v.name, "name", 'n', "", "a text");
    flags.addBool(&v.json, "json", 'j', false, "a switch");
    flags.addBool(&v.verbose, "verbose", 'v', false, "another switch");
    flags.addInt(&v.count, "count", 'c', 0, "a number");
    // '\0' means no short name, so the error for this flag reads "--long-only" where others read
    // "-j, --json".
    flags.addBool(&longOnly, "long-only", '\0', false, "no short name");
    auto parsed = parseFlags(flags, c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().text, c.error);
      continue;
    }
    // Stops the whole test on failure, since reading *parsed below needs a successful result.
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(*parsed, c.positional);
    EXPECT_EQ(v.name, c.name);
    EXPECT_EQ(v.json, c.json);
    EXPECT_EQ(v.verbose, c.verbose);
    EXPECT_EQ(v.count, c.count);
  }
}

TEST(FlagSyntax, GivenMeansNamedEvenWithEmptyValueOrDefault) {
  std::string name;
  // Starts as the opposite of the registered default, so the check below proves that registration
  // overwrote it.
  bool json = true;
  FlagSet flags;
  flags.addString(&name, "name", 'n', "dflt", "");
  flags.addBool(&json, "json", '\0', false, "");
  EXPECT_EQ(name, "dflt");  // registration stores the default
  EXPECT_FALSE(json);
  ASSERT_TRUE(parseFlags(flags, {"--name="}));
  EXPECT_TRUE(flags.find("name")->changed);
  EXPECT_FALSE(flags.find("json")->changed);
  // The value equals the default, yet the flag must count as changed: the mark records that the
  // flag was named, not that its value differs.
  ASSERT_TRUE(parseFlags(flags, {"--json=false"}));
  EXPECT_TRUE(flags.find("json")->changed);
}

TEST(ReadInt, Table) {
  // The prefix picks the base, and a bare leading zero means octal: "017" is 1*8+7 = 15. An
  // underscore may follow the prefix as well as a digit, so "0x_ff" is 255.
  const std::pair<std::string, std::int64_t> good[] = {
      {"0", 0},
      {"10", 10},
      {"-10", -10},
      {"+7", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"-0x10", -16},
      {"0o17", 15},
      {"0O17", 15},
      {"017", 15},
      {"00", 0},
      {"0b101", 5},
      {"0B11", 3},
      {"1_000", 1000},
      {"0x_ff", 255},
      {"-0b1_0", -2},
      {"0_7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [text, value] : good) {
    auto n = readInt(text);
    ASSERT_TRUE(n) << text << ": " << n.error().text;
    EXPECT_EQ(*n, value) << text;
  }
  // The last row pins which error wins: the digits overflow before the trailing "x" is reached, so
  // the range error is reported and not the syntax error. "08" fails because 8 is no octal digit.
  const std::pair<std::string, std::string> bad[] = {
      {"", "invalid syntax"},
      {"-", "invalid syntax"},
      {"0x", "invalid syntax"},
      {"0b", "invalid syntax"},
      {"1__0", "invalid syntax"},
      {"_1", "invalid syntax"},
      {"1_", "invalid syntax"},
      {"0x_", "invalid syntax"},
      {"08", "invalid syntax"},
      {"0b2", "invalid syntax"},
      {"1.5", "invalid syntax"},
      {" 1", "invalid syntax"},
      {"1e3", "invalid syntax"},
      {"--1", "invalid syntax"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {"0x1_0000_0000_0000_0000", "value out of range"},
      {"99999999999999999999x", "value out of range"},
  };
  for (const auto& [text, reason] : bad) {
    auto n = readInt(text);
    ASSERT_FALSE(n) << text;
    EXPECT_EQ(n.error().text, reason) << text;
  }
}

// Case is matched by whole word, not ignored: "True" is accepted and "tRUE" is not. Blanks are not
// trimmed either, so " true" fails.
TEST(ReadBool, AcceptsExactlyTheValueWords) {
  for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(readBool(word), true);
  for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_EQ(readBool(word), false);
  }
  for (const char* word : {"", "yes", "tRUE", "on", "2", " true"}) EXPECT_FALSE(readBool(word));
}

}  // namespace
}  // namespace hv::cli
