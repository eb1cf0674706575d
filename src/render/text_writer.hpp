// Collects the pieces of a layout and hands them to the sink in large blocks, so a long listing
// costs few writes and no allocation per value.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/out_buffer.hpp"
#include "render/sink.hpp"
#include "term/field_text.hpp"
#include "term/rows.hpp"
#include "util/error.hpp"

namespace hv::render {

inline constexpr std::string_view kBodyGutter = "| ";
inline constexpr std::string_view kBodyContinuation = ": ";

// Number of Unicode code points in text; each byte that is not part of valid UTF-8 counts as one.
std::size_t codePoints(std::string_view text);

class TextWriter {
 public:
  TextWriter(Sink out, std::string_view layout);

  // A piece of the layout itself.
  TextWriter& put(std::string_view text) {
    if (terminal_) return laidOut(text);
    buffer_.put(text);
    return *this;
  }
  // A text value of the record, as the service sent it. On a terminal it is shown as its kind says
  // (term/field_text.hpp), so it can neither act on the terminal nor pass for lines of the layout
  // or for another name.
  TextWriter& value(std::string_view text, term::FieldKind kind) {
    if (terminal_) return laidOut(shown(text, kind));
    return put(text);
  }
  TextWriter& id(std::string_view name) { return value(name, term::FieldKind::kIdentifier); }
  TextWriter& line(std::string_view line) { return value(line, term::FieldKind::kLine); }
  TextWriter& lines(std::string_view text) { return value(text, term::FieldKind::kText); }
  TextWriter& put(std::uint64_t number) {
    constexpr std::size_t kDigits = 24;
    if (terminal_) {
      char digits[kDigits];
      const char* end = std::to_chars(digits, digits + kDigits, number).ptr;
      return laidOut(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    char* at = buffer_.room(kDigits);
    buffer_.advance(static_cast<std::size_t>(std::to_chars(at, at + kDigits, number).ptr - at));
    return *this;
  }
  // A name (as id()) left-aligned in a field of width code points; on a terminal, of width columns
  // of what is shown. A longer text is written whole.
  TextWriter& padded(std::string_view text, std::size_t width);
  TextWriter& padded(std::uint64_t number, std::size_t width);
  // A body of many lines after its label. A pipe gets " " and the body as it is; a terminal gets
  // the body from the next row on, each of its lines behind kBodyGutter (and each row a long line
  // goes on in behind kBodyContinuation), so no line of it can pass for a line of the layout; its
  // tabs become the spaces that keep its columns as they are without the gutter.
  TextWriter& body(std::string_view text);
  // A line of the layout (ASCII) that a terminal is shown only as far as it fits on the row.
  TextWriter& rule(std::string_view line);

  // Hands everything written to the sink.
  Result<> finish();
  // Hands everything written so far to the sink, then fails with "<layout>: <what>" (or with the
  // sink's own error if that write failed).
  Result<> fail(std::string_view what);

 private:
  // The value as a terminal is shown it, in shown_.
  std::string_view shown(std::string_view text, term::FieldKind kind);
  // Text for a terminal, folded into its rows.
  TextWriter& laidOut(std::string_view text, std::string_view continuation = term::kContinuation);

  Sink out_;
  std::string_view layout_;
  Result<> status_;  // the sink's first failure; nothing is handed to it after one
  json::OutBuffer buffer_;
  bool terminal_;
  term::Rows rows_;
  std::string shown_;
  std::string folded_;
};

}  // namespace hv::render
