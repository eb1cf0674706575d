// The rules of emails find on their own: patterns, ages, sizes and dates.
#include "cmd/find.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hv::cmd::find {
namespace {

TEST(FindRules, PatternsMatchAddressesDomainsAndGlobsWithoutCase) {
  struct Case {
    std::string pattern, address;
    bool match;
  };
  const std::vector<Case> cases = {
      {"Bob@Example.com", "bob@example.COM", true},
      {"bob@example.com", "bob@example.com.evil", false},
      {"bob@example.com", "xbob@example.com", false},
      {"@example.com", "anyone@EXAMPLE.com", true},
      {"@example.com", "anyone@sub.example.com", false},
      {"@example.com", "anyone@notexample.com", false},
      {"*@*.example.com", "a@mail.example.com", true},
      {"*@*.example.com", "a@example.com", false},
      {"news*", "newsletter@shop.example", true},
      {"*", "", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      // The address inside a display name is what is matched.
      {"bob@example.com", "Bob Smith <BOB@example.com>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + " ~ " + c.address);
    auto pattern = readPattern("sender", c.pattern);
    ASSERT_TRUE(pattern) << pattern.error().text;
    EXPECT_EQ(matches(*pattern, c.address), c.match);
  }
}

TEST(FindRules, BadValuesAreRefusedNamingTheFlag) {
  for (std::string bad : {"", "bob", "example.com", "a@b@c", "bob@", "a b@c.d", "@"}) {
    auto pattern = readPattern("recipient", bad);
    ASSERT_FALSE(pattern) << bad;
    // rfind with position 0 can match at the start alone, so this tests the beginning of the
    // message, including the flag's name.
    EXPECT_EQ(pattern.error().text.rfind("--recipient takes an address", 0), 0u);
  }
  // A number needs a unit, a date must exist in the calendar, and a time of day needs an offset.
  // The last value has too many digits for 64 bits and must be refused, not wrapped round.
  for (std::string bad : {"", "30", "d", "-1d", "30x", "1.5d", "2026-13-01", "2026-02-30",
                          "2026-12-01T10:00", "2026-12-01T25:00Z", "99999999999999999999d"}) {
    auto age = readAge("older-than", bad, 1'000'000'000);
    ASSERT_FALSE(age) << bad;
    EXPECT_EQ(age.error().text.rfind("--older-than takes an age", 0), 0u);
  }
  // 18446744073709551616 is 2^64. 17179869184G is 2^34 times 2^30, the same value, so the check
  // must also cover the multiplication.
  for (std::string bad :
       {"", "K", "-1", "1.5M", "10T", "1KB", "18446744073709551616", "17179869184G"}) {
    auto size = readSize("larger-than", bad);
    ASSERT_FALSE(size) << bad;
    EXPECT_EQ(size.error().text.rfind("--larger-than takes a size", 0), 0u);
  }
}

TEST(FindRules, AgesAreDurationsBeforeNowOrMomentsInUtc) {
  // The current time is passed in, so the results do not depend on the clock.
  constexpr std::int64_t kNow = 1'800'000'000;
  struct Case {
    std::string value;
    std::int64_t moment;
  };
  // The four times with an offset are one moment: 12:00 at +02:00 and 05:30 at -04:30 are both
  // 10:00 UTC, and the fraction of a second is dropped. A date alone means midnight UTC, 36000
  // seconds earlier.
  const std::vector<Case> cases = {
      {"30d", kNow - 30 * 86400},
      {"12h", kNow - 12 * 3600},
      {"90m", kNow - 90 * 60},
      {"0d", kNow},
      {"2026-12-01T10:00:00Z", 1796119200},
      {"2026-12-01t10:00:00.250z", 1796119200},
      {"2026-12-01 12:00:00+02:00", 1796119200},
      {"2026-12-01T05:30-04:30", 1796119200},
      {"2026-12-01", 1796083200},
  };
  for (const auto& c : cases) {
    auto moment = readAge("newer-than", c.value, kNow);
    ASSERT_TRUE(moment) << c.value << ": " << moment.error().text;
    EXPECT_EQ(*moment, c.moment) << c.value;
  }
}

TEST(FindRules, SizesTakePowersOf1024) {
  EXPECT_EQ(*readSize("s", "0"), 0u);
  EXPECT_EQ(*readSize("s", "1500"), 1500u);
  EXPECT_EQ(*readSize("s", "2K"), 2048u);
  EXPECT_EQ(*readSize("s", "3m"), 3u << 20);
  EXPECT_EQ(*readSize("s", "1G"), 1u << 30);
  // The largest whole number of G that fits in 64 bits; one more is refused above.
  EXPECT_EQ(*readSize("s", "17179869183G"), 17179869183ull << 30);
}

TEST(FindRules, SubjectsMatchWithoutAsciiCase) {
  EXPECT_TRUE(containsIgnoringCase("Your INVOICE is due", "invoice"));
  EXPECT_FALSE(containsIgnoringCase("Your invoice", "invoices"));
}

}  // namespace
}  // namespace hv::cmd::find
