#include "cmd/common.hpp"

namespace hv::cmd {

FlagValues& flagValues() {
  static FlagValues values;
  return values;
}

ContextPtr runContext(cli::Command& cmd) {
  if (auto* ctx = cmd.contextAs<ContextPtr>()) return *ctx;
  return nullptr;
}

std::shared_ptr<net::HttpClient> httpClient(cli::Command& cmd) {
  auto ctx = runContext(cmd);
  return ctx ? ctx->client(net::ClientCtxKey{}) : nullptr;
}

Group groupOf(const cli::Command& cmd) {
  const cli::Command* parent = cmd.parent();
  if (parent == nullptr || parent->parent() == nullptr || parent->parent()->parent() != nullptr) {
    return Group::kOther;
  }
  std::string_view name = parent->name();
  if (name == "accounts") return Group::kAccounts;
  if (name == "settings") return Group::kSettings;
  if (name == "emails") return Group::kEmails;
  if (name == "wl-senders") return Group::kWlSenders;
  if (name == "wl-recipients") return Group::kWlRecipients;
  if (name == "wl-authusers") return Group::kWlAuthusers;
  return Group::kOther;
}

}  // namespace hv::cmd
