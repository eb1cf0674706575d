// so server-settings: shows the server's default sender limits; its `set` changes them.
#include <array>
#include <string>
#include <utility>

#include "cmd/completion.hpp"
#include "cmd/so/common.hpp"
#include "json/write.hpp"
#include "term/field_text.hpp"
#include "util/output.hpp"

namespace hv::cmd::so {

namespace {

using activity_monitor::LimitsDefault;
using activity_monitor::LimitsDefaultLimitMode;

// The flag value that leaves a setting as it is; also every flag's default.
constexpr std::int64_t kKeep = -1;

// Fetches the defaults through the plain client and shows the body without decoding it into
// LimitsDefault, so fields that type lacks are not lost on the way.
Result<> getServerSettings(cli::Command& cmd, const cli::Args&) {
  auto run = plainRun(cmd);
  if (!run) return std::unexpected(run.error());

  auto rsp = run->client.GetSoLimitsDefaults(run->ctx);
  if (!rsp) return failWrap("failed to get server settings: ", rsp.error());
  const activity_monitor::ResponsePtr& answer = *rsp;
  // An answer always comes with a body to read, so it is never reported empty.
  if (answer->statusCode() > 299) {
    // This path returns without reading the body, so it has to close the response itself.
    answer->close();
    return fail("wrong response, code - " + answer->status() + ", empty - false");
  }
  auto body = answer->readAll();
  // Closed before the read result is checked, so a failed read does not leave the response open.
  answer->close();
  if (!body) return failWrap("failed to read body: ", body.error());
  // The service's own JSON, shown on a terminal line by line with its strings escaped.
  return term::writeAnswerLine(cmd.out(), cmd.err(), *body, term::FieldKind::kJson);
}

// Merges the flag values into `limits`; returns whether anything changed. A limit mode that
// would change must be one the service knows.
Result<bool> mergeFlags(const SoFlagValues& v, LimitsDefault& limits) {
  bool changed = false;
  // The mode has a type of its own; as an integer it can be compared with the flag value.
  const auto mode = static_cast<std::int64_t>(limits.LimitMode);
  // Only a real change is validated: if the service already holds mode 3, --limit-mode=3 passes as
  // no change, while with mode 1 in force it is refused.
  if (v.limitMode != kKeep && v.limitMode != mode) {
    if (v.limitMode != 1 && v.limitMode != 2) {
      return failVerbatim("wrong value for limit mode: " + std::to_string(v.limitMode) +
                          "\n\t --help (-h) for help");
    }
    limits.LimitMode = LimitsDefaultLimitMode{v.limitMode};
    changed = true;
  }
  // Pairs each flag value with the address of its setting, so one loop treats all four alike. The
  // pointers reach into the caller's `limits`, which the loop changes in place.
  const std::array<std::pair<std::int64_t, std::int64_t*>, 4> fields = {{
      {v.account, &limits.Account},
      {v.domainLimit, &limits.Domain},
      {v.script, &limits.Script},
      {v.senderEmailLimit, &limits.SenderEmail},
  }};
  for (const auto& [value, field] : fields) {
    // With Account at 100, --account=0 stores 0 and counts as a change, --account=100 does not,
    // and -1 leaves 100 in place.
    if (value != kKeep && value != *field) {
      *field = value;
      changed = true;
    }
  }
  return changed;
}

// Changes the defaults by read, merge and write: the current settings are fetched, the given flags
// are laid over them, and the whole set is posted only if something differs.
Result<> setServerSettings(cli::Command& cmd, const cli::Args&) {
  auto run = typedRun(cmd);
  if (!run) return std::unexpected(run.error());

  auto current = run->client.GetSoLimitsDefaultsWithResponse(run->ctx);
  if (!current) return failWrap("failed to get server settings: ", current.error());
  // Both conditions are needed: the decoded settings are dereferenced below, so a good status
  // without them must fail too.
  if (!current->JSON200 || current->StatusCode() > 299) {
    return fail("failed to get server settings: status - " + current->Status() +
                ", empty response - " + (current->JSON200 ? "false" : "true"));
  }
  // Starts from the service's values, because the post sends the full set: a setting without a
  // flag goes back as it was just read.
  LimitsDefault limits = *current->JSON200;

  const SoFlagValues& v = soFlagValues();
  // Must come before the merge, which skips only -1 and would store a value such as -5 as a limit.
  for (std::int64_t value : {v.limitMode, v.account, v.domainLimit, v.script, v.senderEmailLimit}) {
    if (value < kKeep) return std::unexpected(errInvalidLimit);
  }
  auto changed = mergeFlags(v, limits);
  if (!changed) return std::unexpected(changed.error());
  // No post is made when the flags match what is in force; the body already fetched is printed
  // instead.
  if (!*changed) {
    util::Output& out = cmd.out();
    if (auto written = out.write("Nothing to update, current limits is:\n"); !written) {
      return written;
    }
    if (auto written = term::writeField(out, current->Body, term::FieldKind::kJson); !written) {
      return written;
    }
    return out.write("\n");
  }

  // The new settings are printed once they are made; an output that cannot take them is known now,
  // and then nothing is changed.
  if (auto writable = cmd.out().probe(); !writable) return writable;
  // Sends every setting, the kept ones included, not just those that changed.
  auto posted = run->client.PostSoLimitsDefaults(run->ctx, limits);
  if (!posted) return failWrap("faield to post updates: ", posted.error());
  const activity_monitor::ResponsePtr& answer = *posted;
  answer->close();
  // Stricter than the fetch above, which lets the whole 2xx range through: here anything but 200
  // is a failure.
  if (answer->statusCode() != 200) {
    return fail("failed to post server settings, status - " + answer->status());
  }
  // What is printed is the merged set that was sent, not the body of the answer to the post.
  std::string text = "New server settings is:\n";
  json::appendIndented(text, limits, json::Indent{"", "    ", false});
  text += '\n';
  return cmd.out().write(text);
}

std::unique_ptr<cli::Command> setServerSettingsCmd() {
  auto cmd =
      std::make_unique<cli::Command>("set", "set operations with the sender objects settings");
  cmd->longHelp =
      "Change server sender limit settings. \n\tLimit mode should be 1 or 2, where:\n\t\t- 1 means "
      "limit mode by sender and \n\t\t- 2 means limit mode by the number of recipients\n\tTo "
      "remove "
      "limit for some sender object use value 0, e.g. --account=0";
  // The flags are bound to the shared values that setServerSettings reads when it runs.
  auto& v = soFlagValues();
  auto& flags = cmd->flags();
  cmd->manual.out =
      "`New server settings is:` and the new defaults as JSON indented by four spaces, or "
      "`Nothing to update, current limits is:` and the service's answer as it came.";
  // The -1 defaults of these flags must stay equal to kKeep; with any other default, a run without
  // the flag would merge that number as a new setting.
  flags.addInt(&v.limitMode, "limit-mode", '\0', -1, "1 or 2").completeWith(limitModeValues);
  flags.addInt(&v.account, "account", '\0', -1, "");
  // Kept in domainLimit because `domain` in the same struct is the text filter of the stats
  // command; senderEmailLimit is separate from senderEmail for the same reason.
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
  cmd->manual = {.arguments = {},
                 .out = "nothing.",
                 .err = "the default limits, the service's JSON as it came."};
  // `set` hangs below a command that has a run function of its own, so the parent shows the
  // settings and the child changes them.
  cmd->add(setServerSettingsCmd());
  return cmd;
}

}  // namespace hv::cmd::so
