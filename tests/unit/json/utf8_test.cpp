#include "json/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A byte that is not ASCII is found at any place, in texts shorter and longer than a word.
TEST(Utf8, OneByteAtAnyPlaceDecides) {
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'a');
      EXPECT_TRUE(hv::json::isAscii(text));
      text[at] = '\xFF';
      EXPECT_FALSE(hv::json::isAscii(text)) << length << " " << at;
      EXPECT_FALSE(hv::json::isValidUtf8(text)) << length << " " << at;
      text.replace(at, 1, "\xC3\xA9");
      EXPECT_FALSE(hv::json::isAscii(text)) << length << " " << at;
      EXPECT_TRUE(hv::json::isValidUtf8(text)) << length << " " << at;
    }
  }
  EXPECT_TRUE(hv::json::isAscii(""));
  EXPECT_TRUE(hv::json::isValidUtf8(""));
}

}  // namespace
