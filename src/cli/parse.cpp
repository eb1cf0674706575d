// The flag syntax: long and short forms, values, grouped booleans and "--".
#include "cli/parse.hpp"

#include <span>

#include "util/quote.hpp"

namespace hv::cli {

namespace {

using Rest = std::span<const std::string>;

// "--name", "--name=value" or "--name value"; `rest` loses the value when it is taken from there.
Result<> parseLong(FlagSet& flags, const std::string& arg, Rest& rest) {
  std::string_view body = std::string_view(arg).substr(2);
  // Refuses "---x" and "--=x", which have no usable name.
  if (body.empty() || body[0] == '-' || body[0] == '=') return fail("bad flag syntax: " + arg);
  const std::size_t eq = body.find('=');
  // Only the first "=" splits: "--q=a=b" gives the name "q" and the value "a=b". Without one, `eq`
  // is npos and the name is the whole body.
  const std::string_view name = body.substr(0, eq);
  Flag* flag = flags.find(name);
  if (flag == nullptr) return fail("unknown flag: --" + std::string(name));
  if (eq != std::string_view::npos) return flag->set(body.substr(eq + 1));
  // A boolean never takes the next word, so in "--all false" the "false" stays positional;
  // "--all=false" is the way to switch it off.
  if (flag->type == FlagType::kBool) return flag->set("true");
  if (rest.empty()) return fail("flag needs an argument: " + arg);
  // The next word is taken whatever it looks like, even "--" or another flag.
  const std::string& value = rest.front();
  rest = rest.subspan(1);
  return flag->set(value);
}

// "-abc" where each letter is a boolean until one takes a value: "-xvalue", "-x=value", "-x value".
Result<> parseShort(FlagSet& flags, const std::string& arg, Rest& rest) {
  std::string_view letters = std::string_view(arg).substr(1);
  while (!letters.empty()) {
    const char c = letters[0];
    auto where = [&] {
      // `letters` has already lost the booleans handled before, so an unknown z in "-vz" is
      // reported as in "-z".
      return util::quoteChar(static_cast<unsigned char>(c)) + " in -" + std::string(letters);
    };
    Flag* flag = flags.findShort(c);
    if (flag == nullptr) return fail("unknown shorthand flag: " + where());
    // Tested before the type, so that "-v=false" works for a boolean too.
    if (letters.size() >= 2 && letters[1] == '=') return flag->set(letters.substr(2));
    if (flag->type == FlagType::kBool) {
      if (auto set = flag->set("true"); !set) return set;
      letters.remove_prefix(1);
      continue;
    }
    // In "-vn5" with v boolean, v is set first and n then takes "5".
    if (letters.size() >= 2) return flag->set(letters.substr(1));
    if (rest.empty()) return fail("flag needs an argument: " + where());
    const std::string& value = rest.front();
    rest = rest.subspan(1);
    return flag->set(value);
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> parseFlags(FlagSet& flags, const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  // A view of `args`, which the parsers shorten by reference when they consume a value.
  Rest rest(args);
  while (!rest.empty()) {
    const std::string& arg = rest.front();
    rest = rest.subspan(1);
    // An empty word and a lone "-" are positional.
    if (arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    // Must come before the long form, which would reject the empty name; the words after it are
    // kept as they are, dashes included.
    if (arg == "--") {
      positional.insert(positional.end(), rest.begin(), rest.end());
      break;
    }
    auto parsed = arg[1] == '-' ? parseLong(flags, arg, rest) : parseShort(flags, arg, rest);
    if (!parsed) return std::unexpected(parsed.error());
  }
  return positional;
}

}  // namespace hv::cli
