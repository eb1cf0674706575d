// The program's entry: builds the command tree and runs the command line through it.
#pragma once

namespace hv::cmd {

// Returns the process's exit status.
int Execute(int argc, char** argv);

}  // namespace hv::cmd
