// The lines of emails find: a tab-separated row is always one email.
#include "render/find_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace hv::render {
namespace {

// Tab, newline, carriage return and backslash become two-character escapes, so no value can split
// a row or add a column. ESC passes through unchanged.
TEST(FindTable, TabFieldsAndDatesKeepOneLinePerEmail) {
  std::string line;
  appendTabField(line, "a\tb\nc\rd\\e\x1b");
  EXPECT_EQ(line, "a\\tb\\nc\\rd\\\\e\x1b");
  EXPECT_EQ(utcDateTime(1796119200), "2026-12-01T10:00:00Z");
  EXPECT_EQ(utcDateTime(0), "1970-01-01T00:00:00Z");
}

// Sizes are cut, not rounded: 1000 / 1024 is 0.976 and shows as 0.9K. The next unit takes over
// where four digits would be needed, so 1024000, exactly 1000K, becomes 0.9M.
TEST(FindTable, SizesAndAgesFitFourColumns) {
  const std::pair<std::uint64_t, std::string> sizes[] = {
      {0, "0"},          {999, "999"},         {1000, "0.9K"},      {1536, "1.5K"},
      {10239, "9.9K"},   {238592, "233K"},     {1023999, "999K"},   {1024000, "0.9M"},
      {10485760, "10M"}, {5368709120, "5.0G"}, {UINT64_MAX, "15E"},
  };
  for (const auto& [bytes, shown] : sizes) EXPECT_EQ(shortSize(bytes), shown) << bytes;
  // A larger unit starts at two of it: 119s, then 2m at 120. Negative ages show as 0s.
  const std::pair<std::int64_t, std::string> ages[] = {
      {-5, "0s"},   {0, "0s"},       {119, "119s"},  {120, "2m"},        {7199, "119m"},
      {7200, "2h"}, {172799, "47h"}, {172800, "2d"}, {63071999, "729d"}, {63072000, "2y"},
  };
  for (const auto& [seconds, shown] : ages)
    EXPECT_EQ(shortAge(1'000'000'000 - seconds, 1'000'000'000), shown) << seconds;
}

}  // namespace
}  // namespace hv::render
