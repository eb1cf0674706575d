// list under every group: quarantined emails, accounts, or one of the three whitelists.
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"

namespace hv::cmd {

namespace {

Result<> runList(cli::Command&, const cli::Args&) {
  return fail("list: not implemented yet");
}

std::unique_ptr<cli::Command> newListCmd() {
  auto cmd = std::make_unique<cli::Command>("list", "A list subcommand");
  cmd->aliases = {"ls"};
  cmd->run = runList;
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newBaseListCmd() {
  auto cmd = newListCmd();
  cmd->flags().addBool(&flagValues().json, "json", '\0', false, "A json output representation");
  return cmd;
}

std::unique_ptr<cli::Command> newAccountsListCmd() {
  auto cmd = newBaseListCmd();
  cmd->flags().addString(&flagValues().listAccName, "acc_name", 'a', "",
                         "An account name which you want to observe");
  return cmd;
}

std::unique_ptr<cli::Command> newEmailsListCmd() {
  auto cmd = newBaseListCmd();
  cmd->flags().addString(
      &flagValues().listAccName, "acc_name", 'a', "",
      "An account name which you want to observe, leave it empty to list all emails within all "
      "accounts");
  return cmd;
}

}  // namespace hv::cmd
