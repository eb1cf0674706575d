#include "render/text_writer.hpp"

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
            if (self.status_) self.status_ = self.out_.write(block);
          },
          this),
      terminal_(out.terminal()) {}

std::string_view TextWriter::shown(std::string_view text, util::FieldKind kind) {
  shown_.clear();
  util::appendForTerminal(shown_, text, kind);
  return shown_;
}

TextWriter& TextWriter::padded(std::string_view text, std::size_t width) {
  std::size_t length = 0;
  if (terminal_) {
    text = shown(text, util::FieldKind::kIdentifier);
    length = util::terminalWidth(text);
  } else {
    length = codePoints(text);
  }
  put(text);
  for (; length < width; ++length) buffer_.put(' ');
  return *this;
}

TextWriter& TextWriter::padded(std::uint64_t number, std::size_t width) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return padded(std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

Result<> TextWriter::finish() {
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
