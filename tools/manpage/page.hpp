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

// Fails when the tree has a command the page cannot describe yet (see tree.cpp and streams.cpp).
Result<std::string> manPage(cli::Command& root, const PageInputs& inputs);

// From the tree: the commands that run (groups only print their help), in tree order.
std::vector<cli::Command*> runnableCommands(cli::Command& root);
// The path below the root: "emails show".
std::string pathBelowRoot(const cli::Command& cmd);

Result<std::string> synopsisSection(cli::Command& root);
Result<std::string> commandsSection(cli::Command& root);
// Which lines go to standard output and which to standard error, command by command.
Result<std::string> streamsSection(cli::Command& root);

// Hand-written: single actions, the fields of the JSON outputs, the causes of errors and what to
// do next, who may connect, and the notes on Max Count, --since, failed edits and the version.
std::string quickExamplesSection();
std::string jsonFieldsSection();
std::string diagnosticsSection();
std::string permissionsSection();
std::string notesAddendum();

}  // namespace hv::manpage
