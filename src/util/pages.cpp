// Memory straight from the system for data that grows large while an answer is read.
#include "util/pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace hv::util {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t roundUp(std::size_t size, std::size_t unit) {
  return (size + unit - 1) / unit * unit;
}

// What is mapped for a block of `size` bytes: large blocks span whole huge pages, so the last one
// can be a huge page too.
std::size_t mappedSize(std::size_t size) {
  if (size == 0) return kPage;
  if (size >= kLargeBlock) return roundUp(size, kHugePage);
  return roundUp(size, kPage);
}

void* mapAnonymous(std::size_t size, int flags = 0) {
  void* block =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

}  // namespace

void* mapPages(std::size_t size, bool populate) {
  // No system maps half the address space; refusing it here keeps the sizes below from wrapping.
  if (size > static_cast<std::size_t>(PTRDIFF_MAX) / 2) throw std::bad_alloc();
  const std::size_t mapped = mappedSize(size);
  if (size < kLargeBlock) return mapAnonymous(mapped, populate ? MAP_POPULATE : 0);

  // The system aligns mappings to 4 KiB only: map a huge page more and give back what lies
  // outside the aligned block.
  auto* start = static_cast<char*>(mapAnonymous(mapped + kHugePage));
  auto address = reinterpret_cast<std::uintptr_t>(start);
  char* block = start + (roundUp(address, kHugePage) - address);
  if (block != start) munmap(start, static_cast<std::size_t>(block - start));
  char* end = start + mapped + kHugePage;
  if (block + mapped != end) munmap(block + mapped, static_cast<std::size_t>(end - block - mapped));
#ifdef MADV_HUGEPAGE
  // Only advice: where huge pages are off, or none is free, the block is made of small pages.
  madvise(block, mapped, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  // After the advice, so the pages made present are huge ones where they can be. A kernel older
  // than 5.14 refuses; the pages then come as they are written.
  if (populate) madvise(block, size, MADV_POPULATE_WRITE);
#endif
  return block;
}

void unmapPages(void* block, std::size_t size) noexcept {
  if (block != nullptr) munmap(block, mappedSize(size));
}

}  // namespace hv::util
