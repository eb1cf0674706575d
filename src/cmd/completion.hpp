// Completion that knows the service: account names, the email identifiers of an account and the
// sender-object types. Names come from the list commands' own requests under a short deadline of
// their own; when the service cannot be reached or answers badly, nothing is offered.
#pragma once

#include <chrono>

#include "cli/command.hpp"

namespace hv::cmd {

// Attaches the candidate rules to the commands and flags of a tree built by newRootCmd.
void addServiceCompletion(cli::Command& root, std::chrono::milliseconds deadline);

}  // namespace hv::cmd
