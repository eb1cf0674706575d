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

// A text's size is written before its bytes in one byte up to 127 bytes, two up to 16383, and more
// beyond; every size at those edges reads back, owned and in the arena, copied and moved.
TEST(Text, SizesAtTheEdgesOfTheirPrefix) {
  Arena arena;
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{128}, std::size_t{16383},
        std::size_t{16384}, std::size_t{1} << 20, (std::size_t{1} << 21) + 1}) {
    std::string source(size, 'x');
    if (size > 0) source.back() = 'y';
    Text owned(source);
    Text viewed = Text::in(arena, source);
    ASSERT_EQ(owned.size(), size);
    ASSERT_EQ(viewed.size(), size);
    EXPECT_EQ(owned, source);
    EXPECT_EQ(viewed, source);
    EXPECT_EQ(owned.empty(), size == 0);
    Text copy = owned;
    if (size > 0) {
      EXPECT_NE(copy.data(), owned.data());
    }
    EXPECT_EQ(copy, source);
    Text moved = std::move(copy);
    EXPECT_EQ(moved, source);
  }
  EXPECT_EQ(sizeof(Text), sizeof(void*));
}

TEST(TextList, AbsentEmptyAndFilledAreValues) {
  using hv::json::TextList;
  TextList absent;
  TextList empty = std::vector<Text>{};
  TextList filled = {"a", "bc"};
  EXPECT_FALSE(absent);
  EXPECT_TRUE(empty);
  EXPECT_EQ(empty.size(), 0u);
  ASSERT_EQ(filled.size(), 2u);
  EXPECT_EQ((*filled)[1], "bc");
  EXPECT_NE(absent, empty);
  EXPECT_NE(empty, filled);

  TextList copy = filled;
  filled = TextList(std::nullopt);
  EXPECT_FALSE(filled);
  EXPECT_EQ(copy, (TextList{"a", "bc"}));
  TextList moved = std::move(copy);
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_FALSE(copy);
}

// Lists of recipients of every length, read into an arena across many blocks, are the lists read
// without one.
TEST(TextList, ListsReadIntoAnArenaAcrossBlocks) {
  std::string answer = R"({"items":[)";
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) answer += ',';
    answer += R"({"email_id":"e)" + std::to_string(i) + R"(","recipients":)";
    if (i % 9 == 0) {
      answer += "null";
    } else {
      answer += '[';
      for (int r = 0; r < i % 6; ++r) {
        if (r > 0) answer += ',';
        answer += '"' + std::string(static_cast<std::size_t>(r * 40 + i % 50), 'r') + '"';
      }
      answer += ']';
    }
    answer += '}';
  }
  answer += "]}";

  hv::entity::Emails plain;
  ASSERT_TRUE(hv::json::readFirst(answer, plain));
  Arena arena;
  hv::entity::Emails viewed;
  hv::json::FirstValueReader reader(viewed, arena);
  for (std::size_t at = 0; at < answer.size(); at += 4096) {
    ASSERT_TRUE(reader.feed(std::string_view(answer).substr(at, 4096)));
  }
  ASSERT_TRUE(reader.finish());
  ASSERT_EQ(viewed.Items->size(), plain.Items->size());
  for (std::size_t i = 0; i < plain.Items->size(); ++i) {
    ASSERT_EQ((*viewed.Items)[i]->Recipients, (*plain.Items)[i]->Recipients) << i;
  }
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
