#include "json/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entity/emails.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace {

using hv::json::Arena;
using hv::json::Text;

TEST(Text, CopiesOwnTheirBytesAndArenaTextsShareThem) {
  std::string source = "owned text";
  Text owned(source);
  source.assign("changed!!!");
  Text copy = owned;
  owned = Text("other");
  EXPECT_EQ(copy, "owned text");
  EXPECT_EQ(owned, "other");

  Arena arena;
  Text viewed = Text::in(arena, "in the arena");
  Text shared = viewed;
  EXPECT_EQ(shared.data(), viewed.data());
  Text moved = std::move(viewed);
  EXPECT_EQ(moved, "in the arena");
  EXPECT_TRUE(viewed.empty());
}

// Texts of every size, across block boundaries and larger than a block, keep their bytes.
TEST(Arena, TextsKeepTheirBytesAcrossBlocks) {
  Arena arena;
  std::vector<std::string> expected;
  std::vector<Text> texts;
  for (std::size_t i = 0; i < 3000; ++i) {
    std::size_t size = i % 7 == 0 ? (i * 977) % 5000 : i % 61;
    if (i == 1500) size = std::size_t{3} << 20;
    expected.push_back(std::string(size, static_cast<char>('a' + i % 26)));
    texts.push_back(Text::in(arena, expected.back()));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(texts[i], expected[i]) << i;
}

// The records a listing reads with an arena, fed a byte at a time, are the ones it reads without:
// every reading rule holds for arena texts, and an error is the same error.
TEST(Arena, ReadingWithAnArenaReadsTheSameRecords) {
  const std::vector<std::string> answers = {
      R"({"items":[{"email_id":"a","size_bytes":1,"account_name":"bob","recipients":["x@y","z"],)"
      R"("subject":"s \u003c\u0026 \ud83d\ude00 \ud800","script_header":{"raw":"r","domain":"d",)"
      R"("path":"p"}},null],"max_count":2})",
      "{\"ITEMS\":[{\"Email_Id\":\"\xFF\xC3(\",\"subject\":\"a\\nb\\\"\",\"recipients\":null}]}",
      R"({"items":[{"email_id":"first","script_header":{"raw":"r"},"email_id":"second",)"
      R"("script_header":{"path":"p"},"recipients":["a"],"recipients":[]}]} trailing)",
      R"({"items":[{"email_id":"x","size_bytes":"1"}]})",
      R"({"items":[{"recipients":["a",1]}]})",
      R"({"items":[{"subject":"unterminated)",
      "null",
  };
  for (const auto& answer : answers) {
    hv::entity::Emails plain;
    auto plainRead = hv::json::readFirst(answer, plain);

    Arena arena;
    hv::entity::Emails viewed;
    hv::json::FirstValueReader reader(viewed, arena);
    hv::Result<bool> fed = false;
    for (char c : answer) {
      fed = reader.feed(std::string_view(&c, 1));
      if (!fed || *fed) break;
    }
    hv::Result<> viewedRead = fed ? (*fed ? hv::Result<>{} : reader.finish())
                                  : hv::Result<>(std::unexpected(fed.error()));

    ASSERT_EQ(plainRead.has_value(), viewedRead.has_value()) << answer;
    if (plainRead) {
      EXPECT_EQ(hv::json::compact(viewed), hv::json::compact(plain)) << answer;
    } else {
      EXPECT_EQ(viewedRead.error().text, plainRead.error().text) << answer;
    }
  }
}

}  // namespace
