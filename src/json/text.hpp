// Texts of records read from large answers. A Text read with an arena is a view of bytes the arena
// owns: eight bytes in the record and no heap block of its own, which for a listing of a million
// emails saves millions of allocations and the memory of their headers. A Text made any other way
// owns a copy of its bytes, so records built by hand behave like any value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::json {

class Text;

// Hands out memory in order from large blocks and gives it back only all at once, when it is
// destroyed. The texts of one answer live as long as the records holding them.
class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // size bytes at an address that is a multiple of align, a power of two up to that of
  // std::max_align_t.
  char* allocate(std::size_t size, std::size_t align = 1) {
    std::size_t skip = (align - reinterpret_cast<std::uintptr_t>(at_) % align) % align;
    if (static_cast<std::size_t>(end_ - at_) < skip + size) return allocateSlow(size);
    char* out = at_ + skip;
    at_ = out + size;
    return out;
  }

  // Where a list read into the arena gathers its elements until it ends (TextList).
  std::vector<Text>& staging() { return staging_; }

 private:
  struct alignas(std::max_align_t) Block {
    Block* next;
    std::size_t size;
  };
  char* allocateSlow(std::size_t size);

  char* at_ = nullptr;
  char* end_ = nullptr;
  Block* blocks_ = nullptr;
  std::vector<Text> staging_;
};

class Text {
 public:
  Text() noexcept = default;
  // A value like a string: made from one, and read as one, without a cast.
  // NOLINTBEGIN(google-explicit-constructor)
  Text(std::string_view text) {
    if (!text.empty()) {
      // new[] blocks are aligned, so the mark of ownership fits in the lowest bit.
      char* block = new char[prefixSize(text.size()) + text.size()];
      store(block, text);
      bits_ = reinterpret_cast<std::uintptr_t>(block) | kOwned;
    }
  }
  Text(const std::string& text) : Text(std::string_view(text)) {}
  Text(const char* text) : Text(std::string_view(text)) {}
  // NOLINTEND(google-explicit-constructor)

  // A view of a copy of text that the arena holds.
  static Text in(Arena& arena, std::string_view text) {
    Text out;
    if (!text.empty()) {
      char* block = arena.allocate(prefixSize(text.size()) + text.size(), 2);
      store(block, text);
      out.bits_ = reinterpret_cast<std::uintptr_t>(block);
    }
    return out;
  }

  Text(const Text& other) : bits_(other.owned() ? 0 : other.bits_) {
    if (other.owned()) *this = Text(other.view());
  }
  Text(Text&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  Text& operator=(Text other) noexcept {
    swap(other);
    return *this;
  }
  ~Text() {
    if (owned()) delete[] block();
  }

  void swap(Text& other) noexcept { std::swap(bits_, other.bits_); }

  std::string_view view() const noexcept {
    const char* at = block();
    // Empty, yet data() is never null: memcpy takes no null pointer, even for no bytes.
    if (at == nullptr) return {"", 0};  // NOLINT(bugprone-string-constructor)
    std::size_t size = 0;
    for (int shift = 0;; shift += 7) {
      auto byte = static_cast<unsigned char>(*at++);
      size |= std::size_t{byte & 0x7Fu} << shift;
      if (byte < 0x80) break;
    }
    return {at, size};
  }
  // NOLINTNEXTLINE(google-explicit-constructor): read as a string_view wherever one is taken
  operator std::string_view() const noexcept { return view(); }
  explicit operator std::string() const { return std::string(view()); }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return bits_ == 0; }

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
  static constexpr std::uintptr_t kOwned = 1;

  // The bytes of a text follow a prefix of one to ten bytes holding its size, seven bits a byte,
  // low bits first, the top bit set on all bytes but the last: up to 127 bytes take a prefix of
  // one byte, up to 16383 of two.
  static std::size_t prefixSize(std::size_t size) noexcept {
    std::size_t count = 1;
    for (std::size_t word = size >> 7; word != 0; word >>= 7) ++count;
    return count;
  }
  static void store(char* block, std::string_view text) noexcept {
    std::size_t word = text.size();
    char* at = block;
    while (word >= 0x80) {
      *at++ = static_cast<char>((word & 0x7F) | 0x80);
      word >>= 7;
    }
    *at++ = static_cast<char>(word);
    text.copy(at, text.size());
  }
  bool owned() const noexcept { return (bits_ & kOwned) != 0; }
  const char* block() const noexcept { return reinterpret_cast<const char*>(bits_ & ~kOwned); }

  // The address of the prefix, its lowest bit set when this Text owns the block (arena texts
  // start at even addresses); zero for an empty text.
  std::uintptr_t bits_ = 0;
};

// A list of texts that may be absent (JSON null): what a std::optional<std::vector<Text>> holds,
// in sixteen bytes instead of thirty-two and a heap block. Read with an arena, its elements lie in
// the arena, gathered there when the list ends; made any other way, it owns them.
class TextList {
 public:
  TextList() noexcept = default;
  // Absent, or a list: a value like an optional list.
  // NOLINTBEGIN(google-explicit-constructor)
  TextList(std::nullopt_t) noexcept {}
  TextList(std::vector<Text> texts)
      : data_(new std::vector<Text>(std::move(texts))), present_(true), owned_(true) {}
  // NOLINTEND(google-explicit-constructor)
  TextList(std::initializer_list<Text> texts) : TextList(std::vector<Text>(texts)) {}

  TextList(const TextList& other)
      : data_(other.data_), size_(other.size_), present_(other.present_) {
    if (other.owned_) {
      data_ = new std::vector<Text>(*other.owned());
      owned_ = true;
    }
  }
  TextList(TextList&& other) noexcept
      : data_(other.data_), size_(other.size_), present_(other.present_), owned_(other.owned_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.present_ = other.owned_ = false;
  }
  TextList& operator=(TextList other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(present_, other.present_);
    std::swap(owned_, other.owned_);
    return *this;
  }
  ~TextList() {
    if (owned_) delete owned();
  }

  bool has_value() const noexcept { return present_; }
  explicit operator bool() const noexcept { return present_; }
  // The elements; none when absent.
  std::span<const Text> operator*() const noexcept {
    if (owned_) return {owned()->data(), owned()->size()};
    return {static_cast<const Text*>(data_), size_};
  }
  // list->size() and the like, as on an optional list.
  struct Arrow {
    std::span<const Text> elements;
    const std::span<const Text>* operator->() const noexcept { return &elements; }
  };
  Arrow operator->() const noexcept { return {**this}; }
  std::size_t size() const noexcept { return (**this).size(); }
  const Text* begin() const noexcept { return (**this).data(); }
  const Text* end() const noexcept { return begin() + size(); }

  void reset() noexcept { *this = TextList(); }

  // Reading (json/detail/read_ops.hpp): an array starts, each element is read into the Text that
  // readElement gives, and the array ends. With an arena the elements wait in its staging list
  // and move into the arena at the end.
  void readStart(Arena* arena) {
    if (arena != nullptr) {
      reset();
      arena->staging().clear();
    } else if (owned_) {
      owned()->clear();
    } else {
      *this = TextList(std::vector<Text>());
    }
    present_ = true;
  }
  Text& readElement(Arena* arena) {
    return (arena != nullptr ? arena->staging() : *owned()).emplace_back();
  }
  void readEnd(Arena* arena);

  friend bool operator==(const TextList& a, const TextList& b) {
    if (a.present_ != b.present_) return false;
    auto left = *a;
    auto right = *b;
    return std::equal(left.begin(), left.end(), right.begin(), right.end());
  }

 private:
  std::vector<Text>* owned() const noexcept { return static_cast<std::vector<Text>*>(data_); }

  // The owned std::vector<Text>, or the first of size_ Texts in an arena.
  void* data_ = nullptr;
  std::uint32_t size_ = 0;
  bool present_ = false;
  bool owned_ = false;
};

}  // namespace hv::json
