#include "json/text.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace hv::json {

namespace {

// Blocks come straight from the system with their pages made present at once: a page faulted in
// one by one costs several microseconds on a virtual machine, many times what populating it in the
// same call costs, and every page of a block is about to be written.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

void* mapBlock(std::size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

}  // namespace

Arena::~Arena() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    munmap(blocks_, blocks_->size);
    blocks_ = next;
  }
}

char* Arena::allocateSlow(std::size_t size) {
  // A text larger than a quarter block gets a block of its own, so the rest of the current block
  // is not wasted.
  const bool alone = size > kBlockSize / 4;
  const std::size_t blockSize = alone ? sizeof(Block) + size : kBlockSize;
  auto* block = static_cast<Block*>(mapBlock(blockSize));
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

}  // namespace hv::json
