// Constructors of the leaf commands; each returns a new command every time it is called.
#pragma once

#include <memory>

#include "cli/command.hpp"

namespace hv::cmd {

std::unique_ptr<cli::Command> newBaseListCmd();
std::unique_ptr<cli::Command> newAccountsListCmd();
std::unique_ptr<cli::Command> newEmailsListCmd();
std::unique_ptr<cli::Command> newBaseEditCmd();
std::unique_ptr<cli::Command> newBaseAddCmd();
std::unique_ptr<cli::Command> newBaseDeleteCmd();
std::unique_ptr<cli::Command> newRemoveCmd();
std::unique_ptr<cli::Command> newShowCmd();
// Monitoring: the `check` group (quarantine, senders) and `metrics`.
std::unique_ptr<cli::Command> newCheckCmd();
std::unique_ptr<cli::Command> newMetricsCmd();

namespace so {
// The `so` group with its whole subtree.
std::unique_ptr<cli::Command> SoCmd();
}  // namespace so

}  // namespace hv::cmd
