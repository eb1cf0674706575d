// Typed command-line flags (text, boolean, 64-bit integer), each bound to a variable its caller
// owns, and the readers that turn a typed value into that type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/candidate.hpp"
#include "util/error.hpp"

namespace hv::cli {

enum class FlagType { kString, kBool, kInt };

struct Flag {
  std::string name;
  char shorthand = '\0';  // '\0': no short name
  std::string help;
  FlagType type = FlagType::kString;
  std::variant<std::string*, bool*, std::int64_t*> target;
  std::string defaultText;  // the default as help shows it
  bool defaultIsZero = true;
  bool changed = false;   // named on the command line (even with an empty value)
  bool required = false;  // checked after the pre-runs
  bool hidden = false;    // taken, but neither listed in help nor offered by completion
  CompleteFn complete;    // candidates for the value; optional
  std::string valueName;  // the value's name in the manual's synopsis; empty: the flag's name

  // Setters that return the flag, for use right where it is made.
  Flag& completeWith(CompleteFn fn);
  Flag& namedValue(std::string name);

  // Reads `value` by the flag's type into its variable and marks the flag as given. The error is
  // the full user-facing text: invalid argument "<value>" for "-s, --name" flag: <reason>.
  Result<> set(std::string_view value);

  // "string", "int", or "" for a boolean (which takes no separate value).
  std::string_view typeWord() const;
  // "-s, --name", or "--name" without a short name.
  std::string displayName() const;
};

// The flags of one command. Names (and short names) are unique within a set; a second flag with a
// name already taken is a programming error and is not registered.
class FlagSet {
 public:
  // Each stores `value` into `*target` at once, so the variable holds its default before parsing.
  Flag& addString(std::string* target, std::string name, char shorthand, std::string value,
                  std::string help);
  Flag& addBool(bool* target, std::string name, char shorthand, bool value, std::string help);
  Flag& addInt(std::int64_t* target, std::string name, char shorthand, std::int64_t value,
               std::string help);

  Flag* find(std::string_view name) const;
  Flag* findShort(char shorthand) const;
  bool empty() const { return flags_.empty(); }
  // Sorted by name, as help lists them (hidden flags left out).
  std::vector<const Flag*> sorted() const;
  std::vector<Flag*> all() const;

 private:
  Flag& add(std::unique_ptr<Flag> flag);

  std::vector<std::unique_ptr<Flag>> flags_;
};

// The value words of a boolean: 1 t T TRUE true True, 0 f F FALSE false False. The error is the
// reason text only ("invalid syntax").
Result<bool> readBool(std::string_view text);

// Decimal, or with a prefix 0x (hex), 0o or a leading 0 (octal), 0b (binary); an optional sign;
// underscores only between digits or after the prefix. Reasons: "invalid syntax", "value out of
// range".
Result<std::int64_t> readInt(std::string_view text);

}  // namespace hv::cli
