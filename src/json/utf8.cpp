// UTF-8 checks shared by the JSON reader and writer.
#include "json/utf8.hpp"

#include <cstdint>
#include <cstring>

#include "util/utf8.hpp"

namespace hv::json {

std::size_t sequenceLength(std::string_view text) {
  const util::Decoded decoded = util::decodeUtf8(text);
  return decoded.valid ? decoded.width : 0;
}

bool isAscii(std::string_view text) {
  // Eight bytes at a time, their high bits gathered; a short text byte by byte.
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  const char* at = text.data();
  std::size_t left = text.size();
  std::uint64_t seen = 0;
  std::uint64_t word;
  if (left >= 8) {
    for (; left > 8; at += 8, left -= 8) {
      std::memcpy(&word, at, 8);
      seen |= word;
    }
    // The last eight bytes, overlapping what was seen already.
    std::memcpy(&word, text.data() + text.size() - 8, 8);
    return ((seen | word) & kHighBits) == 0;
  }
  for (; left > 0; ++at, --left) seen |= static_cast<unsigned char>(*at);
  return (seen & 0x80) == 0;
}

bool isValidUtf8(std::string_view text) {
  if (isAscii(text)) return true;
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain ASCII is by far the most common: pass over it eight bytes at a time.
    if (std::uint64_t word; i + 8 <= text.size()) {
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = sequenceLength(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void appendReplacingInvalid(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = sequenceLength(text.substr(i));
    if (length == 0) {
      out.append("\xEF\xBF\xBD");
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
}

}  // namespace hv::json
