#include "json/write.hpp"

#include <array>

#include "json/utf8.hpp"

namespace hv::json {

namespace {

// Bytes that can be copied as they are: printable ASCII other than the quotation mark, backslash
// and the HTML-significant <, > and &.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c)
    plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}();

constexpr bool plain(unsigned char c) {
  return kPlain[c];
}

}  // namespace

void appendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  std::size_t runStart = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (plain(c)) {
      ++i;
      continue;
    }
    std::size_t length = 1;
    if (c >= 0x80) {
      length = sequenceLength(text.substr(i));
      // U+2028 and U+2029 end lines in JavaScript; everything else valid passes as it is.
      bool separator = length == 3 && c == 0xE2 &&
                       static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8;
      if (length != 0 && !separator) {
        i += length;
        continue;
      }
    }
    out.append(text.substr(runStart, i - runStart));
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (c < 0x80) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else if (length == 0) {
          out.append("\\ufffd");
          length = 1;
        } else {
          out.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
        }
    }
    i += length;
    runStart = i;
  }
  out.append(text.substr(runStart));
  out.push_back('"');
}

}  // namespace hv::json
