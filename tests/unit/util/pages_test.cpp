#include "util/pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using hv::util::LargeAllocator;

// Large blocks start on a huge-page boundary, small ones at least on a page; every byte asked for
// can be written and read back.
TEST(MapPages, BlocksAreAlignedAndWritable) {
  for (std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{100000},
                           hv::util::kLargeBlock, (std::size_t{5} << 20) + 3}) {
    auto* block = static_cast<unsigned char*>(hv::util::mapPages(size));
    auto address = reinterpret_cast<std::uintptr_t>(block);
    EXPECT_EQ(address % (size >= hv::util::kLargeBlock ? std::size_t{2} << 20 : 4096), 0u) << size;
    std::memset(block, 0xA5, size);
    EXPECT_EQ(block[size - 1], 0xA5) << size;
    hv::util::unmapPages(block, size);
  }
}

TEST(MapPages, RefusesWhatNoSystemCouldMap) {
  EXPECT_THROW(hv::util::mapPages(static_cast<std::size_t>(-1) / 2), std::bad_alloc);
}

// A list growing from the heap into mapped blocks, through many moves, keeps its elements.
TEST(LargeAllocator, GrowingListKeepsItsElements) {
  struct Record {
    std::uint64_t index;
    char pad[80];
  };
  std::vector<Record, LargeAllocator<Record>> records;
  for (std::uint64_t i = 0; i < 100000; ++i) records.push_back({i, {}});
  for (std::uint64_t i = 0; i < records.size(); ++i) ASSERT_EQ(records[i].index, i);
  records.clear();
  records.shrink_to_fit();
  EXPECT_EQ(records.capacity(), 0u);
}

TEST(LargeAllocator, RefusesCountsWhoseSizeOverflows) {
  LargeAllocator<std::uint64_t> allocator;
  EXPECT_THROW(allocator.allocate(static_cast<std::size_t>(-1) / 4), std::bad_array_new_length);
}

}  // namespace
