// Completion that knows the service: account names, the email identifiers of an account, the
// sender-object types and limit modes, and the names and ids in the Activity Monitor's statistics.
// Each command attaches these rules to its own arguments and flags where it makes them. Names come
// from the commands' own requests under a short deadline of their own. When the service cannot be
// reached or answers badly, nothing is offered. --input offers "-" and never file names.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "cli/command.hpp"

namespace hv::cmd {

// How long completion waits for names from the service; newRootCmd sets it from its settings.
std::chrono::milliseconds& completionDeadline();

// For positional arguments.
cli::CompleteFn accountArgument();  // one account name
// One email id of the account named in `*account`, read when completing.
cli::CompleteFn emailIdArgument(const std::string* account);
// Many email ids of the account in `*account`, or "-" alone for standard input.
cli::CompleteFn emailIdsArguments(const std::string* account);

// For flag values.
cli::CompleteFn accountNameValues();
// Which names of the statistics a filter flag of `so stats` takes.
enum class StatsName { kAccount, kDomain, kSenderEmail, kScript };
cli::CompleteFn statsNameValues(StatsName name);
cli::CompleteFn senderObjectIdValues();
cli::Completion inputValues(cli::Command&, const cli::Args&, std::string_view partial);
cli::Completion senderObjectTypeValues(cli::Command&, const cli::Args&, std::string_view partial);
cli::Completion limitModeValues(cli::Command&, const cli::Args&, std::string_view partial);
cli::Completion ageValues(cli::Command&, const cli::Args&, std::string_view partial);
cli::Completion sizeValues(cli::Command&, const cli::Args&, std::string_view partial);
// Monitoring thresholds: shares of a limit.
cli::Completion thresholdValues(cli::Command&, const cli::Args&, std::string_view partial);

}  // namespace hv::cmd
