// The rules of emails find: its filters read from the command line and the tests they make.
#include "cmd/find.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "util/ascii.hpp"

namespace hv::cmd::find {

namespace {

// `*` stands for any run of characters, `text` and `glob` both in lower case.
bool globMatches(std::string_view glob, std::string_view text) {
  // `star` is the last * seen and `mark` the place in the text up to which it has swallowed
  // characters. For *ab on aab, the * first takes nothing, a matches, b fails against the second
  // a; the * then takes one character and ab matches the rest.
  std::size_t g = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // Tested before the plain comparison, so a * in the text is not taken for a literal match that
    // uses up the wildcard.
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      mark = t;
    } else if (g < glob.size() && glob[g] == text[t]) {
      ++g;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last * swallow one more character and tries again from just behind it. Earlier
      // stars need no retry.
      g = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  // The text is used up, so whatever is left of the glob had to be stars.
  return g == glob.size();
}

template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  // Refuses a sign, which from_chars would accept for a signed type. from_chars then refuses a
  // number too large for T.
  if (!util::allAsciiDigits(text)) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// YYYY-MM-DD[(T| )HH:MM[:SS[.fraction]](Z|±HH:MM)]
std::optional<std::int64_t> dateTime(std::string_view text) {
  auto field = [&](std::size_t at, std::size_t size) -> std::optional<int> {
    if (text.size() < at + size) return std::nullopt;
    return number<int>(text.substr(at, size));
  };
  auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
  // A day that was read proves at least ten characters, so both separators can be indexed once the
  // fields are tested.
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  std::tm time{};
  time.tm_year = *year - 1900;
  time.tm_mon = *month - 1;
  time.tm_mday = *day;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  std::int64_t offset = 0;
  // A date alone skips this block and stays at midnight with offset 0, that is UTC.
  if (text.size() > 10) {
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
    auto hour = field(11, 2), minute = field(14, 2);
    if (!hour || !minute || text[13] != ':' || *hour > 23 || *minute > 59) return std::nullopt;
    time.tm_hour = *hour;
    time.tm_min = *minute;
    // `at` moves to where the zone begins: 16 after HH:MM, 19 after seconds, further after a
    // fraction.
    std::size_t at = 16;
    if (text.size() > at && text[at] == ':') {
      auto second = field(at + 1, 2);
      if (!second || *second > 60) return std::nullopt;
      time.tm_sec = *second;
      at += 3;
      if (text.size() > at && text[at] == '.') {
        ++at;
        const std::size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        // A point needs at least one digit after it; the digits themselves are dropped, as the
        // result is in whole seconds.
        if (at == digits) return std::nullopt;
      }
    }
    // The zone must be all that is left, so trailing text is refused.
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
      offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
      auto hours = number<int>(zone.substr(1, 2)), minutes = number<int>(zone.substr(4, 2));
      if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
      // East of UTC is positive and is subtracted at the end: 12:00+02:00 gives 7200, hence 10:00
      // UTC.
      offset = (*hours * 3600 + *minutes * 60) * (zone[0] == '+' ? 1 : -1);
    } else {
      return std::nullopt;  // a local time names no moment
    }
  }
  // timegm rewrites its argument, so it gets a copy and `time` keeps the date as typed for the
  // comparison.
  std::tm normal = time;
  const std::int64_t seconds = timegm(&normal);
  // 2026-02-31 is not a date, though timegm makes one of it.
  if (normal.tm_mday != time.tm_mday || normal.tm_mon != time.tm_mon) return std::nullopt;
  return seconds - offset;
}

}  // namespace

Result<Pattern> readPattern(std::string_view flag, std::string_view value) {
  const std::size_t at = value.find('@');
  const bool glob = value.find('*') != std::string_view::npos;
  // The cast matters where char is signed: bytes of UTF-8 text would be negative there and count
  // as blanks.
  const bool hasBlank = std::ranges::any_of(
      value, [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
  // Exactly one @ with something after it. Nothing is required before it, which lets @example.com
  // through.
  const bool address = at != std::string_view::npos &&
                       value.find('@', at + 1) == std::string::npos && at + 1 < value.size();
  if (value.empty() || hasBlank || (!glob && !address)) {
    return fail("--" + std::string(flag) + " takes an address (user@example.com), a domain " +
                "(@example.com) or a pattern with * (*@*.example.com), not \"" +
                std::string(value) + "\"");
  }
  return Pattern{util::asciiLowered(value)};
}

bool matches(const Pattern& pattern, std::string_view address) {
  // The last < is used, since a display name may hold one too. Without a > after it the text is
  // compared whole.
  if (auto open = address.rfind('<'); open != std::string_view::npos) {
    if (auto close = address.find('>', open); close != std::string_view::npos) {
      address = address.substr(open + 1, close - open - 1);
    }
  }
  const std::string text = util::asciiLowered(address);
  // Comes before the domain test, because @*.example.com also starts with @ and its * would be
  // compared literally.
  if (pattern.text.find('*') != std::string::npos) return globMatches(pattern.text, text);
  if (pattern.text.front() == '@') return text.ends_with(pattern.text);
  return text == pattern.text;
}

Result<std::int64_t> readAge(std::string_view flag, std::string_view value, std::int64_t now) {
  if (value.size() >= 2) {
    const char unit = util::asciiLower(value.back());
    const std::int64_t scale = unit == 'd' ? 86400 : unit == 'h' ? 3600 : unit == 'm' ? 60 : 0;
    // `scale` is tested before it divides. The limit keeps the product from overflowing and the
    // result from falling before 1970: with now = 1000000, 2d gives 827200, while 30d exceeds 11
    // and is refused.
    if (auto amount = number<std::int64_t>(value.substr(0, value.size() - 1));
        amount && scale && *amount <= now / scale) {
      return now - *amount * scale;
    }
  }
  if (auto moment = dateTime(value)) return *moment;
  return fail("--" + std::string(flag) + " takes an age (30d, 12h, 90m) or a date-time " +
              "(2026-12-01T10:00:00Z), not \"" + std::string(value) + "\"");
}

Result<std::uint64_t> readSize(std::string_view flag, std::string_view value) {
  std::string_view digits = value;
  int shift = 0;
  if (!value.empty()) {
    switch (util::asciiLower(value.back())) {
      case 'k':
        shift = 10;
        break;
      case 'm':
        shift = 20;
        break;
      case 'g':
        shift = 30;
        break;
      default:
        break;
    }
    if (shift) digits.remove_suffix(1);
  }
  auto amount = number<std::uint64_t>(digits);
  // The largest amount that can be shifted without losing bits; for G that is 17179869183. In
  // range, 500K becomes 500 << 10 = 512000.
  if (!amount || *amount > (UINT64_MAX >> shift)) {
    return fail("--" + std::string(flag) + " takes a size in bytes, with K, M or G for 1024, " +
                "1024² or 1024³ of them (500K), not \"" + std::string(value) + "\"");
  }
  return *amount << shift;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  const auto found =
      std::search(text.begin(), text.end(), part.begin(), part.end(),
                  [](char a, char b) { return util::asciiLower(a) == util::asciiLower(b); });
  // An empty part needs its own test: in an empty text the search returns the end, which would
  // read as not found.
  return part.empty() || found != text.end();
}

}  // namespace hv::cmd::find
