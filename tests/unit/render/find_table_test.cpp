// The lines of emails find: a tab-separated row is always one email.
#include "render/find_table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hv::render {
namespace {

TEST(FindTable, TabFieldsAndDatesKeepOneLinePerEmail) {
  std::string line;
  appendTabField(line, "a\tb\nc\rd\\e\x1b");
  EXPECT_EQ(line, "a\\tb\\nc\\rd\\\\e\x1b");
  EXPECT_EQ(utcDateTime(1796119200), "2026-12-01T10:00:00Z");
  EXPECT_EQ(utcDateTime(0), "1970-01-01T00:00:00Z");
}

}  // namespace
}  // namespace hv::render
