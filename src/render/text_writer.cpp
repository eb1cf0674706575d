#include "render/text_writer.hpp"

#include <charconv>

#include "json/utf8.hpp"

namespace hv::render {

namespace {
constexpr std::size_t kBlock = 64 * 1024;
}

std::size_t codePoints(std::string_view text) {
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

TextWriter::TextWriter(Sink out, std::string_view layout) : out_(out), layout_(layout) {
  buffer_.reserve(kBlock + 4096);
}

TextWriter& TextWriter::put(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= kBlock) spill();
  return *this;
}

TextWriter& TextWriter::put(std::uint64_t number) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

TextWriter& TextWriter::padded(std::string_view text, std::size_t width) {
  put(text);
  std::size_t length = codePoints(text);
  if (length < width) buffer_.append(width - length, ' ');
  return *this;
}

TextWriter& TextWriter::padded(std::uint64_t number, std::size_t width) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return padded(std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

void TextWriter::spill() {
  if (status_) status_ = out_.write(buffer_);
  buffer_.clear();
}

Result<> TextWriter::finish() {
  spill();
  return status_;
}

Result<> TextWriter::fail(std::string_view what) {
  spill();
  if (!status_) return status_;
  std::string text(layout_);
  text.append(": ").append(what);
  return hv::fail(std::move(text));
}

}  // namespace hv::render
