// The program's entry: builds the command tree, connects to the service in the root's pre-run
// hook, and runs the command line through the tree.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "net/http_client.hpp"
#include "util/error.hpp"
#include "util/output.hpp"

namespace hv::cmd {

// The fixed limits of a run; the program uses the defaults, tests pass small ones.
struct RunSettings {
  std::chrono::milliseconds deadline{30'000};  // of the run context, counted from the hook
  std::chrono::milliseconds exchangeLimit = net::HttpClient::kExchangeLimit;
  net::AnswerLimits answerLimits{};
  bool startSignalWaiter = true;
  // Of the requests that fetch names for shell completion.
  std::chrono::milliseconds completionDeadline{1000};
};

// The whole command tree, its root hook bound to `settings`.
std::unique_ptr<cli::Command> newRootCmd(const RunSettings& settings);

// Runs one command line (the process arguments without the program's path); errors are printed.
Result<> run(std::vector<std::string> args, const RunSettings& settings, util::Output& out,
             util::Output& err);

// Returns the process's exit status.
int Execute(int argc, char** argv);

}  // namespace hv::cmd
