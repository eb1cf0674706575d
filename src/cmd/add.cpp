// add under the whitelist groups: puts entries on a whitelist.
#include <cstdlib>
#include <ctime>
#include <string>

#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"
#include "cmd/whitelist.hpp"
#include "net/url.hpp"

namespace hv::cmd {

namespace {

// An empty input ends the run with a log line ("2024/05/01 13:45:07 input shouldn't be empty") and
// status 1 at once, without the usual "Error:" line; scripts have long relied on that shape.
[[noreturn]] void exitWithLogLine(cli::Command& cmd, std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = "";
  if (::localtime_r(&now, &local) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  }
  (void)cmd.out().flush();
  (void)cmd.err().write(std::string(stamp) + " " + std::string(text) + "\n");
  (void)cmd.err().flush();
  std::_Exit(1);
}

// The whitelist follows the group the command sits under, so flags written before the group word
// change nothing.
Result<> runAdd(cli::Command& cmd, const cli::Args&) {
  auto input = inputTextInMemory(flagValues().addInput, runContext(cmd));
  if (!input) return std::unexpected(input.error());
  if (input->empty()) exitWithLogLine(cmd, "input shouldn't be empty");
  if (auto isArray = jsonType(*input); !isArray) return isArray;

  const Group group = groupOf(cmd);
  const std::string_view kind = whitelistKind(group);
  if (kind.empty()) return fail("add: not placed under a whitelist group");
  std::string url = net::baseUrl();
  url.append("/whitelist/").append(kind).append("/add");
  // Authenticated users are people, never whole domains.
  return addSendersRecipients(cmd, std::move(*input), url, group == Group::kWlAuthusers);
}

}  // namespace

std::unique_ptr<cli::Command> newBaseAddCmd() {
  auto cmd = std::make_unique<cli::Command>("add", "An add subcommand");
  cmd->example =
      "'[{\"type\": \"domain\", \"value\": \"example.com\"}]' \n\tor \n"
      "'[{\"type\": \"email\", \"value\": \"user@example.com\"}]'";
  cmd->manual = {.arguments = {},
                 .out = "`OK`.",
                 .err =
                     "for an empty input, the date, the time and `input shouldn't be empty`, "
                     "without `Error:`; the exit status is 1."};
  addInputFlag(*cmd, flagValues().addInput, "An input representation");
  cmd->run = runAdd;
  return cmd;
}

}  // namespace hv::cmd
