// Writing records as JSON through their field tables, compact or indented.
#include "json/write.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Eight bytes are looked at together where their order in a word is the order in memory.
constexpr bool kWordScan = std::endian::native == std::endian::little;
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The high bit of each zero byte of word. Borrows may mark bytes above a zero byte too, so only
// the lowest mark is exact; that is the only one used.
constexpr std::uint64_t zeroBytes(std::uint64_t word) {
  return (word - kOnes) & ~word;
}

// Marks the bytes of word that are not plain: those below 0x20 or from 0x80 up, and the five
// characters that are escaped. The quotation mark (0x22) and "&" (0x26), and "<" (0x3C) and ">"
// (0x3E), differ in one bit each, so each pair is found with one test.
constexpr std::uint64_t notPlain(std::uint64_t word) {
  std::uint64_t marks = word | ((word - kOnes * 0x20) & ~word);
  marks |= zeroBytes((word ^ (kOnes * '"')) & (kOnes * 0xFB));
  marks |= zeroBytes((word ^ (kOnes * '<')) & (kOnes * 0xFD));
  marks |= zeroBytes(word ^ (kOnes * '\\'));
  return marks & kHighBits;
}

// U+2028 and U+2029 end lines in JavaScript.
bool isLineSeparator(std::string_view text, std::size_t length) {
  return length == 3 && static_cast<unsigned char>(text[0]) == 0xE2 &&
         static_cast<unsigned char>(text[1]) == 0x80 &&
         (static_cast<unsigned char>(text[2]) & 0xFE) == 0xA8;
}

#if defined(__SSE2__)
// The first byte of the sixteen at `at` that is not plain, or 16.
std::size_t firstNotPlain16(const char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // Compared as signed bytes, those from 0x80 up are below 0x20 too.
  __m128i marks = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  for (char c : {'"', '\\', '<', '>', '&'}) {
    marks = _mm_or_si128(marks, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)));
  }
  const int mask = _mm_movemask_epi8(marks);
  return mask == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
}
#endif

// The offset of the first byte of text that is not plain, or text.size(): sixteen bytes at a
// time where the processor can, then eight, then one by one.
std::size_t firstNotPlain(std::string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    if (std::size_t found = firstNotPlain16(text.data() + i); found < 16) return i + found;
  }
#endif
  if constexpr (kWordScan) {
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (std::uint64_t marks = notPlain(word); marks != 0) {
        return i + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
      }
    }
  }
  while (i < text.size() && kPlain[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// Length of the start of text that is written as it is: plain ASCII and valid UTF-8 sequences
// other than the two line separators.
std::size_t plainRun(std::string_view text) {
  std::size_t i = 0;
  for (;;) {
    i += firstNotPlain(text.substr(i));
    if (i == text.size() || static_cast<unsigned char>(text[i]) < 0x80) return i;
    std::size_t length = sequenceLength(text.substr(i));
    if (length == 0 || isLineSeparator(text.substr(i), length)) return i;
    i += length;
  }
}

// The two-character escape of c, if it has one.
constexpr std::string_view shortEscape(unsigned char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

// Writes the escape for the start of text, which plainRun stopped at; returns how many bytes it
// stands for.
std::size_t writeEscape(OutBuffer& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto c = static_cast<unsigned char>(text[0]);
  if (std::string_view shortForm = shortEscape(c); !shortForm.empty()) {
    out.put(shortForm);
    return 1;
  }
  if (c < 0x80) {
    const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    out.put(std::string_view(escape, sizeof escape));
    return 1;
  }
  std::size_t length = sequenceLength(text);
  if (length == 0) {
    out.put("\\ufffd");
    return 1;
  }
  out.put(static_cast<unsigned char>(text[2]) == 0xA8 ? "\\u2028" : "\\u2029");
  return length;
}

}  // namespace

namespace detail {

void writeString(OutBuffer& out, std::string_view text) {
  out.put('"');
  while (!text.empty()) {
    std::size_t run = plainRun(text);
    out.put(text.substr(0, run));
    text.remove_prefix(run);
    if (!text.empty()) text.remove_prefix(writeEscape(out, text));
  }
  out.put('"');
}

}  // namespace detail

void appendString(std::string& out, std::string_view text) {
  OutBuffer buffer(out);
  detail::writeString(buffer, text);
  buffer.flush();
}

void appendString(OutBuffer& out, std::string_view text) {
  detail::writeString(out, text);
}

}  // namespace hv::json
