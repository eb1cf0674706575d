// add under the whitelist groups: puts entries on a whitelist.
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"

namespace hv::cmd {

namespace {

Result<> runAdd(cli::Command&, const cli::Args&) {
  return fail("add: not implemented yet");
}

}  // namespace

std::unique_ptr<cli::Command> newBaseAddCmd() {
  auto cmd = std::make_unique<cli::Command>("add", "An add subcommand");
  cmd->flags().addString(&flagValues().addInput, "input", 'i', "", "An input representation");
  cmd->preRun = [](cli::Command& self, const cli::Args&) { return self.markFlagRequired("input"); };
  cmd->run = runAdd;
  return cmd;
}

}  // namespace hv::cmd
