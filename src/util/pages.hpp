// Memory for data that grows large while an answer is read: the records of a listing of a million
// emails and the texts they hold. Such blocks come straight from the system, start on a 2 MiB
// boundary and are marked for huge pages where the kernel offers them (transparent huge pages in
// "madvise" mode), so writing a block of some megabytes costs one page fault per 2 MiB instead of
// one per 4 KiB: faults, dear on virtual machines above all, were the largest cost of reading a
// large answer (bench/README.md). A block is given back to the system as soon as it is freed.
#pragma once

#include <cstddef>
#include <new>

namespace hv::util {

// From this size up a block is mapped on its own and may be made of huge pages.
inline constexpr std::size_t kLargeBlock = std::size_t{1} << 20;

// A block of at least `size` bytes, aligned to 4 KiB (to 2 MiB from kLargeBlock up). Throws
// std::bad_alloc when the system refuses. `populate`: every page is about to be written, so all are
// made present in one call, which costs much less than faulting them in one by one where huge
// pages are off.
void* mapPages(std::size_t size, bool populate = false);
// Gives back a block from mapPages; `size` is the size asked for.
void unmapPages(void* block, std::size_t size) noexcept;

// A standard allocator taking large blocks from mapPages and small ones from the heap; for
// std::vector of many records, which grows by moving to a block twice the size.
template <class T>
struct LargeAllocator {
  using value_type = T;

  LargeAllocator() noexcept = default;
  template <class U>
  // NOLINTNEXTLINE(google-explicit-constructor): rebinding, as the standard asks
  LargeAllocator(const LargeAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    std::size_t size = count * sizeof(T);
    if (size >= kLargeBlock) return static_cast<T*>(mapPages(size));
    return static_cast<T*>(::operator new(size));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    std::size_t size = count * sizeof(T);
    if (size >= kLargeBlock) {
      unmapPages(block, size);
    } else {
      ::operator delete(block);
    }
  }

  template <class U>
  friend bool operator==(const LargeAllocator&, const LargeAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace hv::util
