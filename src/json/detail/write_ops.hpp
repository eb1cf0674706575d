// The writer's machinery: a token emitter that knows the compact and indented forms, and the walk
// over a value driven by field tables. Use json/write.hpp.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/detail/traits.hpp"
#include "json/fields.hpp"

namespace hv::json {

// Indented form: every line after the first starts with prefix, then one unit per nesting level.
struct Indent {
  std::string_view prefix;
  std::string_view unit;
  bool finalLineFeed = true;  // end the text with one line feed
};

void appendString(std::string& out, std::string_view text);

namespace detail {

class Emitter {
 public:
  // Compact when indent is null.
  Emitter(std::string& out, const Indent* indent) : out_(out), indent_(indent) {}

  // Called between list elements once the text has grown past a chunk, so a caller can hand it
  // on to its sink and clear it.
  void onFull(std::function<void()> flush) { flush_ = std::move(flush); }

  void open(char bracket) {
    out_.push_back(bracket);
    ++depth_;
  }
  // Starts a member of the innermost open container; first is that container's own flag.
  void member(bool& first) {
    if (!first) out_.push_back(',');
    first = false;
    if (indent_ != nullptr) newLine(depth_);
  }
  void close(char bracket, bool empty) {
    --depth_;
    if (indent_ != nullptr && !empty) newLine(depth_);
    out_.push_back(bracket);
  }
  void key(std::string_view key) {
    appendString(out_, key);
    out_.push_back(':');
    if (indent_ != nullptr) out_.push_back(' ');
  }
  void string(std::string_view text) { appendString(out_, text); }
  void null() { out_.append("null"); }
  void boolean(bool value) { out_.append(value ? "true" : "false"); }
  template <class Int>
  void integer(Int value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
  }
  void checkpoint() {
    if (flush_ && out_.size() >= kChunk) flush_();
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;

  void newLine(std::size_t depth) {
    out_.push_back('\n');
    out_.append(indent_->prefix);
    for (std::size_t i = 0; i < depth; ++i) out_.append(indent_->unit);
  }

  std::string& out_;
  const Indent* indent_;
  std::size_t depth_ = 0;
  std::function<void()> flush_;
};

template <class T>
void writeValue(Emitter& emitter, const T& value);

template <Record R>
void writeMembers(Emitter& emitter, const R& record, bool& first);

template <class R, class M>
void writeMember(Emitter& emitter, const R& record, const Field<R, M>& field, bool& first) {
  const M& value = record.*(field.member);
  if constexpr (IsOptional<M>::value) {
    if constexpr (Scalar<typename M::value_type>) {
      if (!value) return;
    }
  }
  emitter.member(first);
  emitter.key(field.key);
  writeValue(emitter, value);
}

template <class R, class Inner>
void writeMember(Emitter& emitter, const R& record, const Embedded<R, Inner>& field, bool& first) {
  if (const auto& inner = record.*(field.member)) writeMembers(emitter, *inner, first);
}

template <Record R>
void writeMembers(Emitter& emitter, const R& record, bool& first) {
  std::apply([&](const auto&... fields) { (writeMember(emitter, record, fields, first), ...); },
             kFields<R>);
}

template <class T>
void writeValue(Emitter& emitter, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    emitter.string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    emitter.boolean(value);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    emitter.integer(value);
  } else if constexpr (SignedInteger<T>) {
    emitter.integer(static_cast<std::int64_t>(value));
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      writeValue(emitter, *value);
    } else {
      emitter.null();
    }
  } else if constexpr (IsVector<T>::value) {
    emitter.open('[');
    bool first = true;
    for (const auto& element : value) {
      emitter.member(first);
      writeValue(emitter, element);
      emitter.checkpoint();
    }
    emitter.close(']', first);
  } else {
    static_assert(Record<T>, "no JSON form for this type: give it a field table");
    emitter.open('{');
    bool first = true;
    writeMembers(emitter, value, first);
    emitter.close('}', first);
  }
}

}  // namespace detail
}  // namespace hv::json
