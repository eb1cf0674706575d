// Output gathered into large blocks, handed on whole when full.
#include "json/out_buffer.hpp"

#include <algorithm>

namespace hv::json {

// A blockSize below kMostRoom is raised to it, say 100 to 1024, so an emptied block can hold
// whatever room() may be asked for.
OutBuffer::OutBuffer(Spill spill, void* target, std::size_t blockSize)
    : spill_(spill),
      target_(target),
      blockSize_(std::max(blockSize, kMostRoom)),
      block_(std::make_unique_for_overwrite<char[]>(blockSize_)),
      next_(block_.get()),
      end_(block_.get() + blockSize_) {}

OutBuffer::OutBuffer(std::string& text)
    : OutBuffer([](void* target,
                   std::string_view block) { static_cast<std::string*>(target)->append(block); },
                &text, kTextBlock) {}

void OutBuffer::flush() {
  if (next_ == block_.get()) return;
  spill_(target_, {block_.get(), static_cast<std::size_t>(next_ - block_.get())});
  next_ = block_.get();
}

void OutBuffer::putLong(std::string_view text) {
  // What is already buffered goes first, or the output would be out of order.
  flush();
  // With 4096-byte blocks, a text of 4096 bytes skips the buffer, while one of 4095 fits the
  // emptied block.
  if (text.size() >= blockSize_) {
    spill_(target_, text);
    return;
  }
  std::memcpy(next_, text.data(), text.size());
  next_ += text.size();
}

}  // namespace hv::json
