// Texts of records read from large answers, and the arena that holds their bytes.
#include "json/text.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "util/pages.hpp"

namespace hv::json {

namespace {

// The first block is small, so a short listing touches a few pages only; each block after it is one
// huge page where the system offers them (util/pages.hpp). Every page of a block is about to be
// written, so a block is made present as it is mapped.
constexpr std::size_t kFirstBlockSize = std::size_t{64} << 10;
constexpr std::size_t kBlockSize = std::size_t{2} << 20;

}  // namespace

Arena::~Arena() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    util::unmapPages(blocks_, blocks_->size);
    blocks_ = next;
  }
}

char* Arena::allocateSlow(std::size_t size) {
  const std::size_t usual = blocks_ == nullptr ? kFirstBlockSize : kBlockSize;
  // A text larger than a quarter block gets a block of its own, so the rest of the current block
  // is not wasted.
  const bool alone = size > usual / 4;
  if (size > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  const std::size_t blockSize = alone ? sizeof(Block) + size : usual;
  auto* block = static_cast<Block*>(util::mapPages(blockSize, true));
  block->next = blocks_;
  block->size = blockSize;
  blocks_ = block;
  char* bytes = reinterpret_cast<char*>(block + 1);
  if (!alone) {
    at_ = bytes + size;
    end_ = reinterpret_cast<char*>(block) + blockSize;
  }
  return bytes;
}

void TextList::readEnd(Arena* arena) {
  if (arena == nullptr) return;
  std::vector<Text>& staged = arena->staging();
  // Four thousand million recipients would take 32 GiB of staging first.
  if (staged.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  if (!staged.empty()) {
    // Arena texts are views: copying one copies its pointer and size.
    auto* texts =
        reinterpret_cast<Text*>(arena->allocate(staged.size() * sizeof(Text), alignof(Text)));
    std::uninitialized_copy(staged.begin(), staged.end(), texts);
    data_ = texts;
  }
  size_ = static_cast<std::uint32_t>(staged.size());
  // The lists of an answer are short and reuse the staging room; a very long one, such as the
  // identifiers of a large input, gives it back, as it is copied into the arena now.
  constexpr std::size_t kKeptStaging = 4096;
  if (staged.capacity() > kKeptStaging) {
    std::vector<Text>().swap(staged);
  } else {
    staged.clear();
  }
}

}  // namespace hv::json
