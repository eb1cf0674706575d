// Running a command line through a command tree: the facility's own commands are added, one
// command is resolved and run in a fixed order of steps, and an error is printed as "Error: ...".
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"
#include "util/error.hpp"
#include "util/output.hpp"

namespace hv::cli {

// Adds `help` and `completion` (unless the root has a child of that name or alias), resolves
// `args` (the process arguments without the program's own path) and runs the command reached.
// The steps: parse its flags; help flag given: print its help; no run action: print its help;
// argument rule; the nearest persistent pre-run; its pre-run; required flags; its run action.
// Stops at the first error, prints it on `err` and returns it: "Error: <text>", plus "Run '<path>
// --help' for usage." when the command line named no command. Help goes to `out`, which is
// flushed at the end; a failure to write it is returned as the error.
Result<> execute(Command& root, std::vector<std::string> args, util::Output& out,
                 util::Output& err);
Result<> execute(Command& root, std::vector<std::string> args);

}  // namespace hv::cli
