// so limit set: the sending limit of one sender object.
#include "cmd/so/common.hpp"

namespace hv::cmd::so {

namespace {

Result<> setLimitRunE(cli::Command&, const cli::Args&) {
  return fail("limit set: not implemented yet");
}

std::string supportedTypesHelp() {
  std::string text = "supported values: [";
  for (std::size_t i = 0; i < supportedSOTypes.size(); ++i) {
    if (i > 0) text += ' ';
    text += supportedSOTypes[i];
  }
  return text + "]";
}

std::unique_ptr<cli::Command> newSetLimitCmd() {
  auto cmd = std::make_unique<cli::Command>("set", "The sender object set subcommand");
  auto& v = soFlagValues();
  cmd->flags().addString(&v.id, "id", '\0', "", "The id of sender object");
  cmd->flags().addString(&v.soType, "so-type", '\0', "", supportedTypesHelp());
  cmd->flags().addInt(&v.soLimit, "limit", '\0', -1, "The limit value, 0 means unlimited");
  cmd->preRun = [](cli::Command& self, const cli::Args&) -> Result<> {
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
