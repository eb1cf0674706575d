// Typed flags and the readers of boolean and integer values.
#include "cli/flag.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

#include "util/ascii.hpp"
#include "util/quote.hpp"

namespace hv::cli {

namespace {

constexpr std::string_view kInvalidSyntax = "invalid syntax";
constexpr std::string_view kOutOfRange = "value out of range";

using util::asciiLower;

// Letters count as digits only for hex, so the underscore in "0x1_f" stands between two digits
// while the one in "1_f" does not.
bool isDigitOf(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && asciiLower(c) >= 'a' && asciiLower(c) <= 'f');
}

// An underscore may only stand between two digits, or between the base prefix and a digit.
bool underscoresOk(std::string_view s) {
  // The caller passes the text with its sign and base prefix still on, so both are dealt with
  // again here.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' anything else
  bool hex = false;
  std::size_t i = 0;
  if (s.size() >= 2 && s[0] == '0' &&
      (asciiLower(s[1]) == 'b' || asciiLower(s[1]) == 'o' || asciiLower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, which lets "0x_1f" pass while "_1f" fails.
    saw = '0';
    hex = asciiLower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (isDigitOf(s[i], hex)) {
      saw = '0';
    } else if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      // Any other character right after an underscore fails at once; elsewhere it is only
      // remembered as '!', so that an underscore following it is refused too.
      if (saw == '_') return false;
      saw = '!';
    }
  }
  // A trailing underscore, as in "1_", has no digit after it.
  return saw != '_';
}

}  // namespace

// Matches whole spellings, not case-insensitively: "True" and "TRUE" are read, while "tRUE", "yes"
// and the empty text give the syntax error.
Result<bool> readBool(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::ranges::find(kTrue, text) != std::end(kTrue)) return true;
  if (std::ranges::find(kFalse, text) != std::end(kFalse)) return false;
  return fail(std::string(kInvalidSyntax));
}

// Reads an optional sign, an optional base prefix and digits into an unsigned magnitude, and
// applies the sign last. "0x1f" gives 1 * 16 + 15 = 31, "017" is octal and gives 15, and "08" is a
// syntax error because 8 is no octal digit.
Result<std::int64_t> readInt(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return fail(std::string(kInvalidSyntax));
  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix letter needs at least one character after it. A bare "0x" therefore falls to octal
    // with "x" left over, which fails as a digit below.
    const char p = s.size() >= 3 ? asciiLower(s[1]) : '\0';
    base = p == 'b' ? 2 : p == 'x' ? 16 : 8;
    // For a plain "0" this leaves nothing to loop over, and the magnitude stays 0.
    s.remove_prefix(p == 'b' || p == 'o' || p == 'x' ? 2 : 1);
  }
  std::uint64_t magnitude = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    // Skipped here wherever they stand; their placement is judged after the loop by underscoresOk.
    if (c == '_') continue;
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (asciiLower(c) >= 'a' && asciiLower(c) <= 'z') {
      // Letters up to "z" get a value from 10 to 35, and the comparison with the base then refuses
      // those that do not belong.
      digit = static_cast<unsigned>(asciiLower(c) - 'a' + 10);
    } else {
      return fail(std::string(kInvalidSyntax));
    }
    if (digit >= base) return fail(std::string(kInvalidSyntax));
    // Tested before multiplying, since unsigned arithmetic would wrap silently: magnitude * base +
    // digit fits exactly when magnitude is at most (kMax - digit) / base.
    if (magnitude > (kMax - digit) / base) return fail(std::string(kOutOfRange));
    magnitude = magnitude * base + digit;
  }
  // Needs the full text, because `s` has lost the prefix that may stand before an underscore.
  // Coming after the loop, it lets a number that is too large report its range first.
  if (!underscoresOk(text)) return fail(std::string(kInvalidSyntax));
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  if (negative) {
    if (magnitude > kLimit) return fail(std::string(kOutOfRange));
    // The magnitude 2^63 has no positive int64 counterpart to negate, so the minimum is returned
    // directly.
    return magnitude == kLimit ? std::numeric_limits<std::int64_t>::min()
                               : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude >= kLimit) return fail(std::string(kOutOfRange));
  return static_cast<std::int64_t>(magnitude);
}

// Parses before it stores: on a bad value the target and `changed` keep what they had, and the
// error names both the value and the flag. The pointer type held in `target` must match `type`, as
// the add functions arrange.
Result<> Flag::set(std::string_view value) {
  auto invalid = [&](const Error& reason) {
    return fail("invalid argument " + util::quote(value) + " for " + util::quote(displayName()) +
                " flag: " + reason.text);
  };
  switch (type) {
    case FlagType::kString:
      *std::get<std::string*>(target) = value;
      break;
    case FlagType::kBool: {
      auto parsed = readBool(value);
      if (!parsed) return invalid(parsed.error());
      *std::get<bool*>(target) = *parsed;
      break;
    }
    case FlagType::kInt: {
      auto parsed = readInt(value);
      if (!parsed) return invalid(parsed.error());
      *std::get<std::int64_t*>(target) = *parsed;
      break;
    }
  }
  // Set even when the value equals the default, since requireFlags asks whether the flag was
  // given, not whether it differs.
  changed = true;
  return {};
}

// Returns the flag so that it can be chained onto an add call. The callback supplies the
// candidates in flagValues, which offers none without it.
Flag& Flag::completeWith(CompleteFn fn) {
  complete = std::move(fn);
  return *this;
}

Flag& Flag::namedValue(std::string name) {
  valueName = std::move(name);
  return *this;
}

// Empty for a bool, which flagAwaitingValue likewise treats as taking no value from the next word.
std::string_view Flag::typeWord() const {
  switch (type) {
    case FlagType::kString:
      return "string";
    case FlagType::kInt:
      return "int";
    case FlagType::kBool:
      break;
  }
  return "";
}

// Gives "-n, --name", or just "--name" when there is no short letter.
std::string Flag::displayName() const {
  std::string out;
  if (shorthand != '\0') out.append("-").append(1, shorthand).append(", ");
  return out.append("--").append(name);
}

namespace {

// Leaves `target` unset; each add function fills it in before handing the flag to the set.
std::unique_ptr<Flag> makeFlag(std::string name, char shorthand, std::string help, FlagType type,
                               std::string defaultText, bool defaultIsZero) {
  auto flag = std::make_unique<Flag>();
  flag->name = std::move(name);
  flag->shorthand = shorthand;
  flag->help = std::move(help);
  flag->type = type;
  flag->defaultText = std::move(defaultText);
  flag->defaultIsZero = defaultIsZero;
  return flag;
}

}  // namespace

// Registering writes the default through `target` at once, so the variable is valid even if the
// flag is never given. The set keeps the raw pointer, so the variable must outlive its use by
// set().
Flag& FlagSet::addString(std::string* target, std::string name, char shorthand, std::string value,
                         std::string help) {
  auto flag = makeFlag(std::move(name), shorthand, std::move(help), FlagType::kString, value,
                       value.empty());
  flag->target = target;
  *target = std::move(value);
  return add(std::move(flag));
}

Flag& FlagSet::addBool(bool* target, std::string name, char shorthand, bool value,
                       std::string help) {
  auto flag = makeFlag(std::move(name), shorthand, std::move(help), FlagType::kBool,
                       value ? "true" : "false", !value);
  flag->target = target;
  *target = value;
  return add(std::move(flag));
}

Flag& FlagSet::addInt(std::int64_t* target, std::string name, char shorthand, std::int64_t value,
                      std::string help) {
  auto flag = makeFlag(std::move(name), shorthand, std::move(help), FlagType::kInt,
                       std::to_string(value), value == 0);
  flag->target = target;
  *target = value;
  return add(std::move(flag));
}

// Takes ownership and refuses a duplicate of either name. Where asserts are compiled out, the flag
// registered first is returned and the new one is destroyed.
Flag& FlagSet::add(std::unique_ptr<Flag> flag) {
  Flag* taken = find(flag->name);
  if (taken == nullptr && flag->shorthand != '\0') taken = findShort(flag->shorthand);
  assert(taken == nullptr && "flag name or short name registered twice");
  if (taken != nullptr) return *taken;
  flags_.push_back(std::move(flag));
  // Each flag is held by its own pointer, so this reference stays valid when the vector grows.
  return *flags_.back();
}

// Exact match that also finds hidden flags; null when there is none.
Flag* FlagSet::find(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::findShort(char shorthand) const {
  // '\0' marks a flag without a short letter; without this check it would match the first such
  // flag.
  if (shorthand == '\0') return nullptr;
  for (const auto& f : flags_) {
    if (f->shorthand == shorthand) return f.get();
  }
  return nullptr;
}

// Hidden flags are left out, which keeps them from being offered by flagNames. The pointers still
// belong to the set.
std::vector<const Flag*> FlagSet::sorted() const {
  std::vector<const Flag*> out;
  out.reserve(flags_.size());
  for (const auto& f : flags_) {
    if (!f->hidden) out.push_back(f.get());
  }
  std::ranges::sort(out, {}, &Flag::name);
  return out;
}

// Unlike sorted(), keeps registration order, includes hidden flags and allows changes to them.
std::vector<Flag*> FlagSet::all() const {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  for (const auto& f : flags_) out.push_back(f.get());
  return out;
}

}  // namespace hv::cli
