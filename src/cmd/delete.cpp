// delete under the whitelist groups: takes entries off a whitelist.
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"

namespace hv::cmd {

namespace {

Result<> runDelete(cli::Command&, const cli::Args&) {
  return fail("delete: not implemented yet");
}

}  // namespace

std::unique_ptr<cli::Command> newBaseDeleteCmd() {
  auto cmd = std::make_unique<cli::Command>("delete", "A delete subcommand");
  cmd->flags().addString(&flagValues().deleteInput, "input", 'i', "",
                         "An input for whitelisting delete representation");
  cmd->preRun = [](cli::Command& self, const cli::Args&) { return self.markFlagRequired("input"); };
  cmd->run = runDelete;
  return cmd;
}

}  // namespace hv::cmd
