// Arbitrary bytes as text from outside on its way to a terminal: through every field kind, and
// through the JSON pass in blocks cut at places the input picks. What comes out must be valid
// UTF-8 that cannot act on a terminal (no control but those the kind keeps, no ESC, DEL, C1 code,
// bidi control or line separator; nothing above ASCII for an 8-bit terminal), and JSON must stay
// JSON with the same value. The first two bytes choose the character set and the cuts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "fail_check.hpp"
#include "term/field_text.hpp"
#include "term/rows.hpp"
#include "term/unicode_table.hpp"
#include "util/utf8.hpp"

namespace {

using hv::fuzz::failCheck;
using hv::term::Charset;
using hv::term::FieldKind;

// Whether the control byte at shown[i] may reach the screen in text of the kind: a tab, a line
// feed or the CR of a CR LF, in a body and between JSON tokens only.
bool kept(std::string_view shown, std::size_t i, bool lines) {
  const char c = shown[i];
  if (!lines) return false;
  return c == '\t' || c == '\n' || (c == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n');
}

void checkShown(std::string_view shown, bool lines, bool utf8, const char* what) {
  std::size_t i = 0;
  while (i < shown.size()) {
    const auto b = static_cast<unsigned char>(shown[i]);
    if (b < 0x20 || b == 0x7F) {
      if (b == 0x7F || !kept(shown, i, lines)) failCheck(what, shown);
      ++i;
      continue;
    }
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (!utf8) failCheck(what, shown);
    const hv::util::Decoded d = hv::util::decodeUtf8(shown.substr(i));
    if (!d.valid) failCheck(what, shown);
    constexpr std::uint8_t kActs = hv::term::unicode::kControl | hv::term::unicode::kBidiControl |
                                   hv::term::unicode::kLineSeparator;
    if ((hv::term::unicode::classes(d.rune) & kActs) != 0) failCheck(what, shown);
    i += d.width;
  }
}

std::string inBlocks(std::string_view text, unsigned seed, Charset charset) {
  hv::term::TerminalJson json(charset);
  std::string out;
  std::size_t at = 0;
  unsigned state = seed * 2654435761U + 1;
  while (at < text.size()) {
    state = state * 1103515245U + 12345U;
    const std::size_t size = 1 + (state >> 16) % 17;
    json.append(out, text.substr(at, size));
    at += size;
  }
  json.finish(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool utf8 = (data[0] & 1) != 0;
  const Charset charset = utf8 ? Charset::kUtf8 : Charset::kEightBit;
  const unsigned seed = data[1];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  checkShown(hv::term::forTerminal(text, FieldKind::kIdentifier, charset), false, utf8,
             "identifier");
  checkShown(hv::term::forTerminal(text, FieldKind::kLine, charset), false, utf8, "line");
  const std::string body = hv::term::forTerminal(text, FieldKind::kText, charset);
  checkShown(body, true, utf8, "text");
  checkShown(hv::term::errorForTerminal(text, charset), false, utf8, "error");

  // Folding adds rows and never a character of its own that acts.
  std::string folded;
  hv::term::Rows(1 + seed % 100).append(folded, body);
  checkShown(folded, true, utf8, "folded text");

  const std::string whole = hv::term::forTerminal(text, FieldKind::kJson, charset);
  checkShown(whole, true, utf8, "json");
  const std::string blocks = inBlocks(text, seed, charset);
  if (blocks != whole) failCheck("json in blocks differs from json whole", blocks);

  boost::system::error_code error;
  const boost::json::value in = boost::json::parse(text, error);
  if (error) return 0;
  const boost::json::value out = boost::json::parse(whole, error);
  if (error) failCheck("valid json no longer parses", whole);
  if (in != out) failCheck("json changed its value", whole);
  return 0;
}
