// Collects the pieces of a layout and hands them to the sink in large blocks, so a long listing
// costs few writes and no allocation per value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "render/sink.hpp"
#include "util/error.hpp"

namespace hv::render {

// Number of Unicode code points in text; each byte that is not part of valid UTF-8 counts as one.
std::size_t codePoints(std::string_view text);

class TextWriter {
 public:
  TextWriter(Sink out, std::string_view layout);

  TextWriter& put(std::string_view text);
  TextWriter& put(std::uint64_t number);
  // text left-aligned in a field of width code points; a longer text is written whole.
  TextWriter& padded(std::string_view text, std::size_t width);
  TextWriter& padded(std::uint64_t number, std::size_t width);

  // Hands everything written to the sink.
  Result<> finish();
  // Hands everything written so far to the sink, then fails with "<layout>: <what>" (or with the
  // sink's own error if that write failed).
  Result<> fail(std::string_view what);

 private:
  void spill();

  Sink out_;
  std::string_view layout_;
  std::string buffer_;
  Result<> status_;
};

}  // namespace hv::render
