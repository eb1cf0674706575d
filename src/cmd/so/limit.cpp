// so limit set: the sending limit of one sender object.
#include <algorithm>

#include "cmd/completion.hpp"
#include "cmd/so/common.hpp"
#include "json/write.hpp"

namespace hv::cmd::so {

namespace {

// Checks the flags before anything is sent: the limit first, then the type.
Result<> checkLimitFlags(const SoFlagValues& v) {
  // Values from -2 down are refused here. 0 passes, and the flag's help gives it as unlimited.
  if (v.soLimit < -1) return std::unexpected(errInvalidLimit);
  // The type must equal one entry of the list that supportedTypesHelp() shows; a value outside it
  // ends the command before any request exists.
  if (std::ranges::find(supportedSOTypes, v.soType) == supportedSOTypes.end()) {
    return failVerbatim("wrong value for --so-type: " + v.soType + "\n\t --help (-h) for help");
  }
  return {};
}

// Runs `set`: flags are checked first, so a wrong value fails without a client being made, then
// one request carries the new limit and its status alone decides the result.
Result<> setLimitRunE(cli::Command& cmd, const cli::Args&) {
  const SoFlagValues& v = soFlagValues();
  if (auto checked = checkLimitFlags(v); !checked) return checked;
  auto run = plainRun(cmd);
  if (!run) return std::unexpected(run.error());

  // The payload sets just the limit; the object's id and type go as separate arguments of the
  // call.
  const std::string payload = json::compact(activity_monitor::SOLimit{.Limit = v.soLimit});
  auto rsp = run->client.PutSoIdSenderObjectTypeLimitWithBody(run->ctx, v.id, v.soType,
                                                              "application/json", payload);
  if (!rsp) return failWrap("failed to update limit for sender object: ", rsp.error());
  const activity_monitor::ResponsePtr& answer = *rsp;
  // The body is not read on any path below, so the response is closed once, before the branches
  // that return.
  answer->close();
  // Success is exactly 200: another 2xx code, such as 204, falls to the default branch and is
  // reported as a failure with its status.
  switch (answer->statusCode()) {
    case 200:
      cmd.println("OK");
      return {};
    case 400:
      return std::unexpected(errBadSORequest);
    default:
      return fail("failed to update limit for sender object, got status - " + answer->status());
  }
}

std::string supportedTypesHelp() {
  std::string text = "supported values: [";
  // The space goes before each entry but the first, so types a and b give "supported values: [a
  // b]".
  for (std::size_t i = 0; i < supportedSOTypes.size(); ++i) {
    if (i > 0) text += ' ';
    text += supportedSOTypes[i];
  }
  return text + "]";
}

std::unique_ptr<cli::Command> newSetLimitCmd() {
  auto cmd = std::make_unique<cli::Command>("set", "The sender object set subcommand");
  // The flags write through pointers into this shared object, and setLimitRunE reads the same one,
  // so the reference must not become a local copy.
  auto& v = soFlagValues();
  cmd->manual = {.arguments = {}, .out = "nothing.", .err = "`OK`."};
  cmd->flags()
      .addString(&v.id, "id", '\0', "", "The id of sender object")
      .completeWith(senderObjectIdValues());
  cmd->flags()
      .addString(&v.soType, "so-type", '\0', "", supportedTypesHelp())
      .completeWith(senderObjectTypeValues)
      .namedValue("type");
  // Stored in soLimit, apart from the `limit` field that the stats command fills from its own flag
  // of the same name.
  cmd->flags()
      .addInt(&v.soLimit, "limit", '\0', -1, "The limit value, 0 means unlimited")
      .namedValue("n");
  cmd->preRun = [](cli::Command& self, const cli::Args&) -> Result<> {
    // Stops at the first name that cannot be marked and returns that error.
    for (std::string_view name : {"id", "so-type", "limit"}) {
      if (auto marked = self.markFlagRequired(name); !marked) return marked;
    }
    return {};
  };
  cmd->run = setLimitRunE;
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newLimitCmd() {
  auto cmd = std::make_unique<cli::Command>(
      "limit",
      "The limit value of sender object can be applied on particular domain, sender email and "
      "account");
  cmd->add(newSetLimitCmd());
  return cmd;
}

}  // namespace hv::cmd::so
