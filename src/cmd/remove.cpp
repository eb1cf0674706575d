// settings remove: deletes the quarantine settings of one account.
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"
#include "cmd/completion.hpp"
#include "net/url.hpp"

namespace hv::cmd {

namespace {

Result<> runRemove(cli::Command& cmd, const cli::Args& args) {
  constexpr std::string_view kSend = "settings remove request send: ";
  auto url = net::buildUrl({"/accounts/", net::Segment{args.at(0)}, "/settings"});
  if (!url) return failWrap(kSend, url.error());
  // Not bound to the run context: an interruption must not abandon a removal half-way.
  net::Request request;
  request.method = "DELETE";
  request.url = std::move(*url);
  auto answer = httpClient(cmd)->send(std::move(request));
  if (!answer) return failWrap(kSend, answer.error());
  auto& response = **answer;
  response.close();
  if (response.statusCode() != 200) return fail("something went wrong: " + response.status());
  cmd.println("OK");
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newRemoveCmd() {
  auto cmd = std::make_unique<cli::Command>("remove <arg>", "A remove subcommand");
  cmd->aliases = {"rm"};
  cmd->argsRule = cli::exactArgs(1);
  cmd->run = runRemove;
  cmd->completeArgs = accountArgument();
  cmd->manual = {.arguments = "account", .out = "nothing.", .err = "`OK`."};
  return cmd;
}

}  // namespace hv::cmd
