// edit under settings (an account's quarantine settings) and emails (release or delete emails).
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"

namespace hv::cmd {

namespace {

Result<> runEdit(cli::Command&, const cli::Args&) {
  return fail("edit: not implemented yet");
}

}  // namespace

std::unique_ptr<cli::Command> newBaseEditCmd() {
  auto cmd = std::make_unique<cli::Command>("edit", "An edit subcommand");
  cmd->flags().addString(&flagValues().editInput, "input", 'i', "", "An input representation");
  cmd->flags().addString(&flagValues().editAccName, "acc_name", 'a', "root",
                         "An account name which you edit");
  cmd->preRun = [](cli::Command& self, const cli::Args&) { return self.markFlagRequired("input"); };
  cmd->run = runEdit;
  return cmd;
}

}  // namespace hv::cmd
