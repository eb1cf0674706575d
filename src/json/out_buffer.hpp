// Output gathered into large blocks: small pieces are copied into one buffer, handed on whole when
// it is full, so long output costs few writes and no allocation per piece. Serves the JSON writer
// and the text layouts.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace hv::json {

class OutBuffer {
 public:
  // Blocks handed to a sink are larger than what a buffered sink such as the standard output
  // gathers itself, so it writes them out as they are rather than copying them again.
  static constexpr std::size_t kSinkBlock = 128 * 1024;
  // Appending to a text needs no large blocks.
  static constexpr std::size_t kTextBlock = 4 * 1024;
  // The most room() may ask for.
  static constexpr std::size_t kMostRoom = 1024;

  // Receives each full block, and what is left on flush().
  using Spill = void (*)(void* target, std::string_view block);

  OutBuffer(Spill spill, void* target, std::size_t blockSize = kSinkBlock);
  // Appends everything to `text`, which must outlive the buffer.
  explicit OutBuffer(std::string& text);
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;

  void put(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(end_ - next_)) return putLong(text);
    std::memcpy(next_, text.data(), text.size());
    next_ += text.size();
  }
  void put(char c) {
    if (next_ == end_) flush();
    *next_++ = c;
  }
  // A place to write up to `size` bytes (at most kMostRoom) in place; advance() then counts them.
  char* room(std::size_t size) {
    if (size > static_cast<std::size_t>(end_ - next_)) flush();
    return next_;
  }
  void advance(std::size_t written) { next_ += written; }

  // Hands on what is buffered.
  void flush();

 private:
  void putLong(std::string_view text);

  Spill spill_;
  void* target_;
  std::size_t blockSize_;
  std::unique_ptr<char[]> block_;
  char* next_;
  char* end_;
};

}  // namespace hv::json
