// Shell completion scripts. Each registers a completion function for the program that runs
// `<program> __complete <words...>` (see complete.hpp), discards its standard error and offers
// the candidates as the directive on the last line says.
#pragma once

#include <string>
#include <string_view>

namespace hv::cli {

enum class Shell { kBash, kZsh, kFish, kPowerShell };

// The script for `program` (the root command's name). Without descriptions the scripts call
// `__completeNoDesc` instead.
std::string completionScript(Shell shell, std::string_view program, bool descriptions);

// The scripts as written in src/cli/scripts/completion.*, placeholders unfilled; the build embeds
// them.
namespace scripts {
extern const std::string_view kBash;
extern const std::string_view kZsh;
extern const std::string_view kFish;
extern const std::string_view kPowerShell;
}  // namespace scripts

// `program` made fit to be part of a shell function name: every character other than a letter, a
// digit or "_" becomes "_".
std::string shellIdentifier(std::string_view program);

}  // namespace hv::cli
