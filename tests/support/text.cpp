/*
 * Turns texts into readable failure messages. sameText compares the bytes and, on a mismatch,
 * quotes both texts if neither has a newline, or else calls textDiff. That splits both into lines,
 * aligns them with diffLines and passes each line it prints through escaped. The lines are views
 * into the caller's texts, which must outlive the diff.
 */
#include "support/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace hv::test {
namespace {

// Length of the valid UTF-8 sequence starting at `at`, or 0.
std::size_t utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they are no
  // lead bytes, and neither is a stray continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so its bytes get escaped one by
  // one.
  if (at + length > text.size()) return 0;
  for (std::size_t i = at + 1; i < at + length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // Without a newline, find gives npos and min picks the last index, so the rest becomes one
    // line. "a\nb" yields "a\n" and "b", which keeps a missing final newline visible in the diff.
    const auto end = std::min(text.find('\n'), text.size() - 1) + 1;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return lines;
}

struct DiffLine {
  char mark;  // ' ', '-', '+'
  std::string_view line;
};

// Longest common subsequence of lines; quadratic, so very long texts fall back to a plain
// before/after listing.
std::vector<DiffLine> diffLines(const std::vector<std::string_view>& a,
                                const std::vector<std::string_view>& b) {
  std::vector<DiffLine> out;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (n * m > 4'000'000) {
    for (auto line : a) out.push_back({'-', line});
    for (auto line : b) out.push_back({'+', line});
    return out;
  }
  // common[i][j] is the length of the longest common subsequence of a from i on and b from j on.
  // The extra row and column stay 0 for an exhausted side, and filling from the end lets the walk
  // below go forwards.
  std::vector<std::vector<std::uint32_t>> common(n + 1, std::vector<std::uint32_t>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      common[i][j] =
          a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      out.push_back({' ', a[i++]});
      ++j;
    } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
      out.push_back({'-', a[i++]});
    } else {
      out.push_back({'+', b[j++]});
    }
  }
  return out;
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      if (const auto length = utf8Length(text, i)) {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          // Room for a backslash, x, two hex digits and the final zero.
          char escaped[5];
          std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned>(byte));
          out += escaped;
        } else {
          out += c;
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string textDiff(std::string_view expected, std::string_view actual) {
  const auto lines = diffLines(splitLines(expected), splitLines(actual));
  constexpr std::size_t kContext = 2;
  std::string out = "(- expected, + actual)\n";
  for (std::size_t k = 0; k < lines.size();) {
    if (lines[k].mark != ' ') {
      out.append(1, lines[k].mark).append(" ").append(escaped(lines[k].line)).append("\n");
      ++k;
      continue;
    }
    std::size_t runEnd = k;
    while (runEnd < lines.size() && lines[runEnd].mark == ' ') ++runEnd;
    // Keep some context after the previous change and before the next one.
    const std::size_t keepHead = k == 0 ? 0 : kContext;
    const std::size_t keepTail = runEnd == lines.size() ? 0 : kContext;
    const std::size_t run = runEnd - k;
    for (std::size_t x = k; x < runEnd; ++x) {
      const std::size_t offset = x - k;
      // Elides only when at least two lines are saved. Between two changes, 5 equal lines are
      // printed in full, while 6 become two lines, "(2 equal lines)" and two lines.
      if (run > keepHead + keepTail + 1 && offset == keepHead) {
        out += "  ... (" + std::to_string(run - keepHead - keepTail) + " equal lines)\n";
        // The loop's increment then lands on the first line of the kept tail.
        x = runEnd - keepTail - 1;
        continue;
      }
      out.append("  ").append(escaped(lines[x].line)).append("\n");
    }
    k = runEnd;
  }
  return out;
}

::testing::AssertionResult sameText(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  if (actual.find('\n') == std::string_view::npos &&
      expected.find('\n') == std::string_view::npos) {
    return ::testing::AssertionFailure()
           << "\n  expected: " << escaped(expected) << "\n  actual:   " << escaped(actual);
  }
  // textDiff takes the expected text first, the reverse of this function's order.
  return ::testing::AssertionFailure() << "texts differ " << textDiff(expected, actual);
}

}  // namespace hv::test
