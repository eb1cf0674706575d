// so stats: the aggregated statistics of sender objects for a time window.
#include "cmd/so/common.hpp"

namespace hv::cmd::so {

namespace {

Result<> runStats(cli::Command&, const cli::Args&) {
  return fail("stats: not implemented yet");
}

}  // namespace

std::unique_ptr<cli::Command> newStatsCmd() {
  auto cmd = std::make_unique<cli::Command>(
      "stats",
      "Stats (statistics) returns the aggregated view of senders objects with various filters");
  auto& v = soFlagValues();
  auto& flags = cmd->flags();
  flags.addInt(&v.since, "since", '\0', 3600,
               "The number of seconds which passed from the flag value until now");
  flags.addString(&v.accountName, "account-name", '\0', "", "Account name to filter");
  flags.addString(&v.senderEmail, "sender-email", '\0', "", "Sender email to filter");
  flags.addString(&v.domain, "domain", '\0', "", "Domain to filter");
  flags.addString(&v.scriptName, "script-name", '\0', "", "Script name to filter");
  flags.addInt(&v.limit, "limit", '\0', 25,
               "How many results to return (pagination). The limit applied only for number of "
               "accounts in response");
  flags.addInt(&v.offset, "offset", '\0', 0, "From which offset results to return (pagination)");
  cmd->run = runStats;
  return cmd;
}

}  // namespace hv::cmd::so
