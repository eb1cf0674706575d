// The flag syntax: long and short forms, values after "=", as the next argument or glued to a short
// letter, grouped short booleans, and "--" ending the flags.
#pragma once

#include <string>
#include <vector>

#include "cli/flag.hpp"
#include "util/error.hpp"

namespace hv::cli {

// Sets every flag named in `args` (the last value wins) and returns the positional arguments in
// order. Stops at the first error, whose text is the one the user reads.
Result<std::vector<std::string>> parseFlags(FlagSet& flags, const std::vector<std::string>& args);

}  // namespace hv::cli
