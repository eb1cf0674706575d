// Completion that knows the service: account names, the email identifiers of an account, the
// sender-object types and limit modes, and the names and ids in the Activity Monitor's statistics.
// Names come from the commands' own requests under a short deadline of their own; when the
// service cannot be reached or answers badly, nothing is offered. --input offers "-" and never file
// names.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace hv::cmd {

// Attaches the candidate rules to the commands and flags of a tree built by newRootCmd. Returns
// the commands ("so limit set") and flags ("so limit set --id") a rule was meant for that the tree
// does not have: none in a tree that is right, which a unit test holds to.
[[nodiscard]] std::vector<std::string> addServiceCompletion(cli::Command& root,
                                                            std::chrono::milliseconds deadline);

}  // namespace hv::cmd
