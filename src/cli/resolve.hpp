// Resolution of a command line to one command of the tree: command words are matched in full,
// flags before and between them are skipped, and the root rejects a first word it does not know.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "util/error.hpp"

namespace hv::cli {

struct Resolution {
  Command* command = nullptr;  // the command reached; the root when the first word names nothing
  Args args;                   // the rest of the line: its flags and positional arguments
  std::optional<Error> error;  // "unknown command ..." (with suggestions) for the root
};

Resolution resolve(Command& root, Args args);

// The index of the first command word in `args` as seen from `cmd`. Words starting with "-" are
// flags. A "--name" or "-x" without "=" that is not a boolean flag of `cmd` takes the next word
// as its value. "--" ends the search.
std::optional<std::size_t> firstCommandWord(const Command& cmd, const Args& args);

}  // namespace hv::cli
