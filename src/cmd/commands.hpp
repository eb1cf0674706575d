// Constructors of the leaf commands; each returns a new command every time it is called. A command
// is wired whole in its own file: flags with their completions, examples, help, what the manual
// says of its outputs, and whether its standard output is data only. The root adds it to a group.
#pragma once

#include <memory>

#include "cli/command.hpp"

namespace hv::cmd {

// `list` with the `json` flag: the shared part of every group's list (named as the tool always
// has). The others add what their group lists.
std::unique_ptr<cli::Command> newBaseListCmd();
std::unique_ptr<cli::Command> newAccountsListCmd();
std::unique_ptr<cli::Command> newSettingsListCmd();
std::unique_ptr<cli::Command> newEmailsListCmd();
std::unique_ptr<cli::Command> newWhitelistListCmd();
// `edit` with its flags: the shared part of settings edit and emails edit.
std::unique_ptr<cli::Command> newBaseEditCmd();
std::unique_ptr<cli::Command> newSettingsEditCmd();
std::unique_ptr<cli::Command> newEmailsEditCmd();
// `add` and `delete` of the three whitelist groups; the group decides the whitelist.
std::unique_ptr<cli::Command> newBaseAddCmd();
std::unique_ptr<cli::Command> newBaseDeleteCmd();
std::unique_ptr<cli::Command> newRemoveCmd();
std::unique_ptr<cli::Command> newShowCmd();
std::unique_ptr<cli::Command> newEmailsReleaseCmd();
std::unique_ptr<cli::Command> newEmailsDeleteCmd();
std::unique_ptr<cli::Command> newEmailsFindCmd();
// Monitoring: the `check` group (quarantine, senders) and `metrics`.
std::unique_ptr<cli::Command> newCheckCmd();
std::unique_ptr<cli::Command> newMetricsCmd();

namespace so {
// The `so` group with its whole subtree (the Activity Monitor's commands; named as it always was).
std::unique_ptr<cli::Command> SoCmd();
}  // namespace so

}  // namespace hv::cmd
