// so server-settings: shows the server's default sender limits; its `set` changes them.
#include "cmd/so/common.hpp"

namespace hv::cmd::so {

namespace {

Result<> getServerSettings(cli::Command&, const cli::Args&) {
  return fail("server-settings: not implemented yet");
}

Result<> setServerSettings(cli::Command&, const cli::Args&) {
  return fail("server-settings set: not implemented yet");
}

std::unique_ptr<cli::Command> setServerSettingsCmd() {
  auto cmd =
      std::make_unique<cli::Command>("set", "set operations with the sender objects settings");
  cmd->longHelp =
      "Change server sender limit settings. \n\tLimit mode should be 1 or 2, where:\n\t\t- 1 means "
      "limit mode by sender and \n\t\t- 2 means limit mode by the number of recipients\n\tTo "
      "remove "
      "limit for some sender object use value 0, e.g. --account=0";
  auto& v = soFlagValues();
  auto& flags = cmd->flags();
  flags.addInt(&v.limitMode, "limit-mode", '\0', -1, "1 or 2");
  flags.addInt(&v.account, "account", '\0', -1, "");
  flags.addInt(&v.domainLimit, "domain", '\0', -1, "");
  flags.addInt(&v.script, "script", '\0', -1, "");
  flags.addInt(&v.senderEmailLimit, "sender-email", '\0', -1, "");
  cmd->run = setServerSettings;
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newServerSettingsCmd() {
  auto cmd = std::make_unique<cli::Command>(
      "server-settings",
      "Operates by the server sender limit settings and allows to set default limit that is "
      "applied for sender objects");
  cmd->run = getServerSettings;
  cmd->add(setServerSettingsCmd());
  return cmd;
}

}  // namespace hv::cmd::so
