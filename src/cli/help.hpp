// The help and usage texts of a command, in the fixed layout users and scripts know.
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"

namespace hv::cli {

// Not hidden, and either runnable or with a listed child of its own.
bool isListed(const Command& cmd);
// The facility's `help` command (any command named help): listed in help, never suggested.
bool isHelpCommand(const Command& cmd);
// Children shown under "Available Commands:" (the listed ones and `help`).
bool showsInList(const Command& cmd);

// The children shown under "Available Commands:", sorted by name.
std::vector<const Command*> listedChildrenByName(const Command& cmd);

// The long help (or the short one) without trailing white space, an empty line, and the usage.
std::string helpText(const Command& cmd);

// "Usage:" and what follows; `withFlags` false leaves out the "Flags:" block.
std::string usageText(const Command& cmd, bool withFlags = true);

// The "Flags:" block: one line per flag in name order, help texts aligned in one column.
std::string flagUsages(const FlagSet& flags);

}  // namespace hv::cli
