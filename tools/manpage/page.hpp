// hv-cli(1): the sections made from the command tree and the hand-written ones.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "recipes.hpp"
#include "util/error.hpp"

namespace hv::manpage {

struct PageInputs {
  std::string version;
  std::string date;  // YYYY-MM-DD
  std::vector<docs::Recipe> recipes;
};

// Fails, naming the command, when one that runs lacks what the page needs: a description of its
// outputs, or a name for its arguments.
Result<std::string> manPage(cli::Command& root, const PageInputs& inputs);

// From the tree: the commands that run (groups only print their help), in tree order.
std::vector<cli::Command*> runnableCommands(cli::Command& root);
// The path below the root: "emails show".
std::string pathBelowRoot(const cli::Command& cmd);

Result<std::string> synopsisSection(cli::Command& root);
Result<std::string> commandsSection(cli::Command& root);
// Which lines go to standard output and which to standard error, command by command.
Result<std::string> streamsSection(cli::Command& root);

// Hand-written: single actions and the fields of the JSON outputs. The causes of errors and what to
// do next, who may connect, and the notes on Max Count, --since, failed edits and the version.
std::string quickExamplesSection();
std::string jsonFieldsSection();
std::string diagnosticsSection();
std::string permissionsSection();
std::string notesAddendum();

}  // namespace hv::manpage
