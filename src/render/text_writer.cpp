/*
 * Gathers layout pieces in a buffer that passes blocks to the sink, and takes one of two paths
 * chosen at construction. For a pipe, text goes into the buffer as it is; for a terminal, values
 * are first escaped into shown_, then folded into folded_ by rows_, which follows the cursor's
 * column. The first sink error stays in status_ and surfaces in finish() or fail(), one of which
 * must end each layout.
 */
#include "render/text_writer.hpp"

#include <algorithm>
#include <string>

#include "json/utf8.hpp"

namespace hv::render {

std::size_t codePoints(std::string_view text) {
  if (json::isAscii(text)) return text.size();
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    } else {
      // A length of 0 marks a byte that starts no valid sequence; stepping by one keeps the loop
      // moving.
      std::size_t length = json::sequenceLength(text.substr(i));
      i += length == 0 ? 1 : length;
    }
    ++count;
  }
  return count;
}

TextWriter::TextWriter(Sink out, std::string_view layout)
    : out_(out),
      layout_(layout),
      buffer_(
          [](void* writer, std::string_view block) {
            auto& self = *static_cast<TextWriter*>(writer);
            // After a failed write later blocks are dropped, so the first error is kept.
            if (self.status_) self.status_ = self.out_.write(block);
          },
          this),
      terminal_(out.terminal()),
      rows_(terminal_ ? out.columns() : 0) {}

TextWriter& TextWriter::laidOut(std::string_view text, std::string_view continuation) {
  folded_.clear();
  rows_.append(folded_, text, continuation);
  buffer_.put(folded_);
  return *this;
}

TextWriter& TextWriter::body(std::string_view text) {
  if (!terminal_) return put(" ").put(text);
  // Copied because shown() returns a view into shown_, which its next call clears.
  const std::string shownBody(shown(text, term::FieldKind::kText));
  std::string_view rest(shownBody);
  // The body "a\n\nb" gives the rows "| a", "|" and "| b"; an empty body still gives one "|".
  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    laidOut("\n");
    // An empty line shows its gutter without the space after it.
    laidOut(line.empty() ? kBodyGutter.substr(0, 1) : kBodyGutter);
    folded_.clear();
    rows_.append(folded_, line, kBodyContinuation, kBodyGutter.size());
    buffer_.put(folded_);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return *this;
}

TextWriter& TextWriter::rule(std::string_view line) {
  if (terminal_) {
    // At column 10 of 80 the room is 70; the comparison keeps the unsigned subtraction from
    // wrapping at the edge.
    const std::size_t room =
        rows_.column() < rows_.columns() ? rows_.columns() - rows_.column() : 0;
    line = line.substr(0, std::min(line.size(), room));
  }
  return put(line);
}

std::string_view TextWriter::shown(std::string_view text, term::FieldKind kind) {
  shown_.clear();
  term::appendForTerminal(shown_, text, kind);
  return shown_;
}

TextWriter& TextWriter::padded(std::string_view text, std::size_t width) {
  std::size_t length = 0;
  if (terminal_) {
    text = shown(text, term::FieldKind::kIdentifier);
    length = term::terminalWidth(text);
  } else {
    length = codePoints(text);
  }
  if (terminal_) {
    std::string line(text);
    if (length < width) line.append(width - length, ' ');
    return laidOut(line);
  }
  put(text);
  for (; length < width; ++length) buffer_.put(' ');
  return *this;
}

// The largest 64-bit number has 20 digits, so 24 bytes are enough.
TextWriter& TextWriter::padded(std::uint64_t number, std::size_t width) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return padded(std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

Result<> TextWriter::finish() {
  // Flushing comes first because it can still set status_.
  buffer_.flush();
  return status_;
}

Result<> TextWriter::fail(std::string_view what) {
  buffer_.flush();
  if (!status_) return status_;
  std::string text(layout_);
  text.append(": ").append(what);
  return hv::fail(std::move(text));
}

}  // namespace hv::render
