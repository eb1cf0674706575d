// The facility's own commands: `help`, the `completion` group with one command per shell, and the
// hidden completion request the generated scripts call.
#pragma once

#include <memory>
#include <string_view>

#include "cli/command.hpp"

namespace hv::cli {

inline constexpr std::string_view kCompleteRequestName = "__complete";
inline constexpr std::string_view kCompleteRequestNoDescName = "__completeNoDesc";

// Adds `help` and then `completion`, each unless the root already has a child of that name or
// alias.
void addBuiltinCommands(Command& root);

std::unique_ptr<Command> newHelpCommand(const Command& root);
std::unique_ptr<Command> newCompletionCommand(const Command& root);

// `__complete` (alias `__completeNoDesc`), hidden, every argument positional. See complete.hpp.
std::unique_ptr<Command> newCompleteRequestCommand();

}  // namespace hv::cli
