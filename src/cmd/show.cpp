// emails show: one quarantined email with its header fields and body.
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"

namespace hv::cmd {

namespace {

Result<> runShow(cli::Command&, const cli::Args&) {
  return fail("show: not implemented yet");
}

}  // namespace

std::unique_ptr<cli::Command> newShowCmd() {
  auto cmd = std::make_unique<cli::Command>("show", "A show subcommand");
  cmd->argsRule = cli::exactArgs(1);
  cmd->flags().addString(&flagValues().showAccName, "acc_name", 'a', "root",
                         "An account name which you edit settings");
  cmd->flags().addBool(&flagValues().json, "json", '\0', false, "A json output representation");
  cmd->run = runShow;
  return cmd;
}

}  // namespace hv::cmd
