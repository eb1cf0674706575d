// delete under the whitelist groups: takes entries off a whitelist.
#include <string>

#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"
#include "cmd/whitelist.hpp"
#include "net/url.hpp"

namespace hv::cmd {

namespace {

// The whitelist follows the group the command sits under, so flags written before the group word
// change nothing. Unlike add, an empty input is an ordinary error ("EOF").
Result<> runDelete(cli::Command& cmd, const cli::Args&) {
  auto input = inputTextInMemory(flagValues().deleteInput, runContext(cmd));
  if (!input) return std::unexpected(input.error());
  if (auto isArray = jsonType(*input); !isArray) return isArray;
  const std::string_view kind = whitelistKind(groupOf(cmd));
  if (kind.empty()) return fail("delete: not placed under a whitelist group");
  std::string url = net::baseUrl();
  url.append("/whitelist/").append(kind).append("/remove");
  return addSendersRecipients(cmd, std::move(*input), url);
}

}  // namespace

std::unique_ptr<cli::Command> newBaseDeleteCmd() {
  auto cmd = std::make_unique<cli::Command>("delete", "A delete subcommand");
  cmd->manual.out = "`OK`.";
  addInputFlag(*cmd, flagValues().deleteInput, "An input for whitelisting delete representation");
  cmd->run = runDelete;
  return cmd;
}

}  // namespace hv::cmd
