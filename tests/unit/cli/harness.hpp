// A test tree shaped like the hv-cli command tree (same names, aliases and help texts) whose hooks
// and actions record what ran, and a runner that captures standard output and standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "util/error.hpp"

namespace hv::cli::test {

struct Harness {
  // What ran, in order: "hook <path>", "prerun <path>", "run <path> [args...]".
  std::vector<std::string> steps;
  bool hookFails = false;  // the root's hook fails with "socket missing"

  // Program-wide flag variables, shared by commands of one kind as the application does.
  bool json = false;
  std::string accName;
  std::string input;
  std::string id;
  std::int64_t limit = 0;

  std::unique_ptr<Command> root;

  Harness();
};

struct Outcome {
  Result<> result;
  std::string out;
  std::string err;
};

// Runs `args` through `root` with both outputs captured.
Outcome run(Command& root, std::vector<std::string> args);

}  // namespace hv::cli::test
