// Texts of records read from large answers. A Text read with an arena is a view of bytes the arena
// owns: sixteen bytes in the record and no heap block of its own, which for a listing of a million
// emails saves millions of allocations and the memory of their headers. A Text made any other way
// owns a copy of its bytes, so records built by hand behave like any value.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace hv::json {

// Hands out memory in order from large blocks and gives it back only all at once, when it is
// destroyed. The texts of one answer live as long as the records holding them.
class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // size bytes, unaligned (texts need no alignment).
  char* allocate(std::size_t size) {
    if (static_cast<std::size_t>(end_ - at_) < size) return allocateSlow(size);
    char* out = at_;
    at_ += size;
    return out;
  }

 private:
  struct Block {
    Block* next;
    std::size_t size;
  };
  char* allocateSlow(std::size_t size);

  char* at_ = nullptr;
  char* end_ = nullptr;
  Block* blocks_ = nullptr;
};

class Text {
 public:
  Text() noexcept = default;
  Text(std::string_view text) { assignOwned(text); }               // NOLINT: a value like a string
  Text(const std::string& text) : Text(std::string_view(text)) {}  // NOLINT
  Text(const char* text) : Text(std::string_view(text)) {}         // NOLINT

  // A view of a copy of text that the arena holds.
  static Text in(Arena& arena, std::string_view text) {
    Text out;
    if (!text.empty()) {
      char* bytes = arena.allocate(text.size());
      text.copy(bytes, text.size());
      out.data_ = bytes;
      out.size_ = text.size();
    }
    return out;
  }

  Text(const Text& other) {
    if (other.owned_) {
      assignOwned(other.view());
    } else {
      data_ = other.data_;
      size_ = other.size_;
    }
  }
  Text(Text&& other) noexcept : data_(other.data_), size_(other.size_), owned_(other.owned_) {
    other.data_ = "";
    other.size_ = 0;
    other.owned_ = false;
  }
  Text& operator=(Text other) noexcept {
    swap(other);
    return *this;
  }
  ~Text() {
    if (owned_) delete[] data_;
  }

  void swap(Text& other) noexcept {
    std::swap(data_, other.data_);
    std::size_t size = size_;
    size_ = other.size_;
    other.size_ = size;
    bool owned = owned_;
    owned_ = other.owned_;
    other.owned_ = owned;
  }

  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  explicit operator std::string() const { return std::string(view()); }
  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) noexcept { return a.view() == b; }
  friend bool operator==(const Text& a, const std::string& b) noexcept { return a.view() == b; }

  template <class Char, class Traits>
  friend std::basic_ostream<Char, Traits>& operator<<(std::basic_ostream<Char, Traits>& out,
                                                      const Text& text) {
    return out << text.view();
  }

 private:
  void assignOwned(std::string_view text) {
    if (text.empty()) return;
    char* bytes = new char[text.size()];
    text.copy(bytes, text.size());
    data_ = bytes;
    size_ = text.size();
    owned_ = true;
  }

  const char* data_ = "";
  std::size_t size_ : 63 = 0;
  bool owned_ : 1 = false;
};

}  // namespace hv::json
