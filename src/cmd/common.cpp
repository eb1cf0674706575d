// What the commands share: flag variables, the input flag and standard input as text, the run
// context, the group.
#include "cmd/common.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "cmd/completion.hpp"
#include "net/readable.hpp"
#include "util/ascii.hpp"
#include "util/out_of_memory.hpp"

namespace hv::cmd {

// The one instance is built on the first call and lives until the process exits, so the addresses
// of its fields that commands hand to their flags stay valid.
FlagValues& flagValues() {
  static FlagValues values;
  return values;
}

Result<std::string> inputText(const std::string& flagValue, const ContextPtr& context) {
  if (flagValue != "-") return flagValue;
  std::string text;
  char buffer[65536];
  for (;;) {
    // Waiting before each read lets the context end a read that would otherwise block; EINTR and
    // EAGAIN also come back here instead of spinning.
    if (auto ready = net::waitReadable(STDIN_FILENO, context); !ready) {
      return failWrap("read standard input: ", ready.error());
    }
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // End of input is the only success, and an empty input gives an empty string, not an error.
    if (n == 0) return text;
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR && errno != EAGAIN) {  // EAGAIN: a non-blocking input ran dry
      std::string reason = std::strerror(errno);
      // The reason follows a prefix, so "Input/output error" reads "read standard input:
      // input/output error".
      if (!reason.empty()) reason[0] = util::asciiLower(reason[0]);
      return fail("read standard input: " + reason);
    }
  }
}

Result<std::string> inputTextInMemory(const std::string& flagValue, const ContextPtr& context) {
  try {
    return inputText(flagValue, context);
  } catch (const std::bad_alloc&) {
    return std::unexpected(outOfMemory(flagValue == "-" ? "read standard input: " : ""));
  }
}

void addInputFlag(cli::Command& cmd, std::string& value, std::string usage) {
  cmd.flags()
      .addString(&value, "input", 'i', "", std::move(usage))
      .completeWith(inputValues)
      .namedValue("json");
  // This fills the command's preRun; assigning another one later would drop the required check.
  cmd.preRun = [](cli::Command& self, const cli::Args&) { return self.markFlagRequired("input"); };
}

ContextPtr runContext(cli::Command& cmd) {
  // Null when no context was stored, so callers such as httpClient test it before use.
  if (auto* ctx = cmd.contextAs<ContextPtr>()) return *ctx;
  return nullptr;
}

std::shared_ptr<net::HttpClient> httpClient(cli::Command& cmd) {
  auto ctx = runContext(cmd);
  return ctx ? ctx->client : nullptr;
}

Group groupOf(const cli::Command& cmd) {
  const cli::Command* parent = cmd.parent();
  // Only commands exactly two levels below the root pass: in root, settings, edit the parent is
  // settings. A deeper command gives kOther even if its parent has a known name.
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
