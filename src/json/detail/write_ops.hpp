// The writer's machinery: a token emitter that knows the compact and indented forms, and the walk
// over a value driven by field tables. Use json/write.hpp.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/detail/traits.hpp"
#include "json/fields.hpp"
#include "json/out_buffer.hpp"
#include "json/text.hpp"

namespace hv::json {

// Indented form: every line after the first starts with prefix, then one unit per nesting level.
struct Indent {
  std::string_view prefix;
  std::string_view unit;
  bool finalLineFeed = true;  // end the text with one line feed
};

namespace detail {

// Writes text as a JSON string: quoted, with the escapes described in json/write.hpp.
void writeString(OutBuffer& out, std::string_view text);

class Emitter {
 public:
  // Compact when indent is null.
  Emitter(OutBuffer& out, const Indent* indent) : out_(out), indent_(indent) {
    if (indent_ != nullptr) lineStart_.append("\n").append(indent_->prefix);
  }

  void open(char bracket) {
    out_.put(bracket);
    ++depth_;
  }
  // Starts a member of the innermost open container; first is that container's own flag.
  void member(bool& first) {
    if (!first) out_.put(',');
    first = false;
    if (indent_ != nullptr) newLine(depth_);
  }
  void close(char bracket, bool empty) {
    --depth_;
    if (indent_ != nullptr && !empty) newLine(depth_);
    out_.put(bracket);
  }
  // A plain key is copied in one piece with its quotation marks and colon.
  void key(std::string_view key, bool plain) {
    std::string_view colon = indent_ != nullptr ? "\": " : "\":";
    if (!plain || key.size() + 1 + colon.size() > OutBuffer::kMostRoom) {
      writeString(out_, key);
      out_.put(colon.substr(1));
      return;
    }
    char* at = out_.room(key.size() + 1 + colon.size());
    *at = '"';
    std::memcpy(at + 1, key.data(), key.size());
    std::memcpy(at + 1 + key.size(), colon.data(), colon.size());
    out_.advance(key.size() + 1 + colon.size());
  }
  void string(std::string_view text) { writeString(out_, text); }
  void null() { out_.put(std::string_view("null")); }
  void boolean(bool value) {
    out_.put(value ? std::string_view("true") : std::string_view("false"));
  }
  template <class Int>
  void integer(Int value) {
    constexpr std::size_t kDigits = 24;
    char* at = out_.room(kDigits);
    out_.advance(static_cast<std::size_t>(std::to_chars(at, at + kDigits, value).ptr - at));
  }

 private:
  // A line feed, the prefix and one unit per level, kept ready for the deepest level seen.
  void newLine(std::size_t depth) {
    std::size_t length = 1 + indent_->prefix.size() + depth * indent_->unit.size();
    while (lineStart_.size() < length) lineStart_.append(indent_->unit);
    out_.put(std::string_view(lineStart_).substr(0, length));
  }

  OutBuffer& out_;
  const Indent* indent_;
  std::size_t depth_ = 0;
  std::string lineStart_;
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
  emitter.key(field.key, field.plainKey);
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
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Text>) {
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
  } else if constexpr (std::is_same_v<T, TextList>) {
    if (value) {
      writeValue(emitter, *value);
    } else {
      emitter.null();
    }
  } else if constexpr (IsVector<T>::value || std::is_same_v<T, std::span<const Text>>) {
    emitter.open('[');
    bool first = true;
    for (const auto& element : value) {
      emitter.member(first);
      writeValue(emitter, element);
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
