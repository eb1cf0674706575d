// Collects the pieces of a layout and hands them to the sink in large blocks, so a long listing
// costs few writes and no allocation per value.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/out_buffer.hpp"
#include "render/sink.hpp"
#include "util/error.hpp"
#include "util/field_text.hpp"

namespace hv::render {

// Number of Unicode code points in text; each byte that is not part of valid UTF-8 counts as one.
std::size_t codePoints(std::string_view text);

class TextWriter {
 public:
  TextWriter(Sink out, std::string_view layout);

  // A piece of the layout itself.
  TextWriter& put(std::string_view text) {
    buffer_.put(text);
    return *this;
  }
  // A text value of the record, as the service sent it. On a terminal it is shown as its kind says
  // (util/field_text.hpp), so it can neither act on the terminal nor pass for lines of the layout
  // or for another name.
  TextWriter& value(std::string_view text, util::FieldKind kind) {
    if (terminal_) return put(shown(text, kind));
    return put(text);
  }
  TextWriter& id(std::string_view name) { return value(name, util::FieldKind::kIdentifier); }
  TextWriter& line(std::string_view line) { return value(line, util::FieldKind::kLine); }
  TextWriter& lines(std::string_view text) { return value(text, util::FieldKind::kText); }
  TextWriter& put(std::uint64_t number) {
    constexpr std::size_t kDigits = 24;
    char* at = buffer_.room(kDigits);
    buffer_.advance(static_cast<std::size_t>(std::to_chars(at, at + kDigits, number).ptr - at));
    return *this;
  }
  // A name (as id()) left-aligned in a field of width code points; on a terminal, of width columns
  // of what is shown. A longer text is written whole.
  TextWriter& padded(std::string_view text, std::size_t width);
  TextWriter& padded(std::uint64_t number, std::size_t width);

  // Hands everything written to the sink.
  Result<> finish();
  // Hands everything written so far to the sink, then fails with "<layout>: <what>" (or with the
  // sink's own error if that write failed).
  Result<> fail(std::string_view what);

 private:
  // The value as a terminal is shown it, in shown_.
  std::string_view shown(std::string_view text, util::FieldKind kind);

  Sink out_;
  std::string_view layout_;
  Result<> status_;  // the sink's first failure; nothing is handed to it after one
  json::OutBuffer buffer_;
  bool terminal_;
  std::string shown_;
};

}  // namespace hv::render
