// gzip and deflate bodies, decoded as they arrive within the body limit.
#include "net/detail/decoding.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <boost/beast/core/string.hpp>
#include <cstring>

namespace hv::net::detail {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The null test comes first because zlib may leave its message unset, and a string_view cannot be
// built from a null pointer.
bool isOneOf(const char* message, std::initializer_list<std::string_view> candidates) {
  return message != nullptr &&
         std::ranges::find(candidates, std::string_view(message)) != candidates.end();
}

}  // namespace

// Matches a single coding, ignoring case and outer blanks: " GZIP " gives gzip, while "gzip, br"
// or an empty value gives nothing.
std::optional<Encoding> decodableEncoding(std::string_view contentEncoding) {
  auto value = trimmed(contentEncoding);
  if (boost::beast::iequals(value, "gzip")) return Encoding::gzip;
  if (boost::beast::iequals(value, "deflate")) return Encoding::deflate;
  return std::nullopt;
}

// Decoding state kept between feed() calls, so a member may be split across pieces at any byte. It
// stays at one heap address because zlib's internal state points back to the z_stream.
struct Decoder::State {
  z_stream stream{};
  Encoding encoding;
  bool usable = false;   // zlib could set the stream up
  bool started = false;  // some input arrived
  bool ended = false;    // the last member ended and no input followed it

  std::string prefix() const { return encoding == Encoding::gzip ? "gzip: " : "zlib: "; }

  Error zlibError(int code) const {
    const char* message = stream.msg;
    if (code == Z_NEED_DICT) return Error{prefix() + "preset dictionary not supported"};
    if (code == Z_MEM_ERROR) return Error{prefix() + "out of memory"};
    if (isOneOf(message,
                {"incorrect header check", "unknown compression method", "invalid window size",
                 "unknown header flags set", "header crc mismatch"})) {
      return Error{prefix() + "invalid header"};
    }
    if (isOneOf(message, {"incorrect data check", "incorrect length check"})) {
      return Error{prefix() + "invalid checksum"};
    }
    return Error{prefix() + "corrupt compressed data" +
                 (message != nullptr ? std::string(" (") + message + ")" : std::string())};
  }
};

Decoder::Decoder(Encoding encoding) : state_(std::make_unique<State>()) {
  state_->encoding = encoding;
  // 16 + window bits: gzip wrapper; window bits alone: zlib wrapper.
  int windowBits = encoding == Encoding::gzip ? 16 + MAX_WBITS : MAX_WBITS;
  state_->usable = inflateInit2(&state_->stream, windowBits) == Z_OK;
}

Decoder::~Decoder() {
  if (state_->usable) inflateEnd(&state_->stream);
}

Result<BodyWant> Decoder::feed(std::string_view input, const BodySink& sink) {
  auto& s = *state_;
  // Any setup failure is reported as out of memory, here rather than in the constructor.
  if (!s.usable) return std::unexpected(s.zlibError(Z_MEM_ERROR));
  // Bounds each piece to 64 KiB; the sink's view is valid only during its call, since the next
  // round overwrites the chunk.
  std::array<unsigned char, 64 * 1024> chunk;
  while (!input.empty()) {
    if (s.ended) {
      // Bytes after a complete zlib stream are ignored; after a gzip member they must be another
      // member.
      if (s.encoding == Encoding::deflate) return BodyWant::More;
      // Keeps the window setting and allocations, so the next member starts with a fresh header
      // and checksum.
      inflateReset(&s.stream);
      s.ended = false;
    }
    s.started = true;
    s.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    // zlib counts input in a uInt, so larger input goes in rounds of at most 1 GiB.
    s.stream.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), 1u << 30));
    std::size_t offered = s.stream.avail_in;
    int code = Z_OK;
    // A full chunk may leave output inside zlib even with no input left: 100,000 decoded bytes
    // come out as 65,536, then 34,464. If nothing was left after all, the extra call gives
    // Z_BUF_ERROR, which ends the loop without being a failure.
    do {
      s.stream.next_out = chunk.data();
      s.stream.avail_out = static_cast<uInt>(chunk.size());
      code = inflate(&s.stream, Z_NO_FLUSH);
      if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
        return std::unexpected(s.zlibError(code));
      if (std::size_t made = chunk.size() - s.stream.avail_out; made > 0) {
        auto want = sink({reinterpret_cast<const char*>(chunk.data()), made});
        if (!want || *want == BodyWant::Nothing) return want;
      }
    } while (code == Z_OK && (s.stream.avail_in > 0 || s.stream.avail_out == 0));
    // A member can end mid-input: with 1000 offered and 300 left, 700 are dropped and the 300 meet
    // the ended check above.
    input.remove_prefix(offered - s.stream.avail_in);
    if (code == Z_STREAM_END) s.ended = true;
  }
  return BodyWant::More;
}

Result<void> Decoder::finish() const {
  // An empty body passes, as no input ever set started.
  if (state_->started && !state_->ended) return fail("unexpected EOF");
  return {};
}

}  // namespace hv::net::detail
