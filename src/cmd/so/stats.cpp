// so stats: the aggregated statistics of sender objects for a time window.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "cmd/completion.hpp"
#include "cmd/so/common.hpp"
#include "term/field_text.hpp"

namespace hv::cmd::so {

namespace {

// Shorter windows than this are widened to it.
constexpr std::int64_t kMinWindowSeconds = 60;

// Start of the window as Unix seconds; negative when the window reaches before the epoch. Cannot
// overflow: the window is at least 60 and the clock is past the epoch.
std::string windowStart(std::int64_t since) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  return std::to_string(now - std::max(since, kMinWindowSeconds));
}

std::optional<std::string> filter(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

Result<> runStats(cli::Command& cmd, const cli::Args&) {
  auto run = typedRun(cmd);
  if (!run) return std::unexpected(run.error());

  auto rsp = run->client.GetSoStatsWithResponse(run->ctx, statsParams(soFlagValues()));
  if (!rsp) return failWrap("failed to get statistic: ", rsp.error());
  if (rsp->HTTPResponse) rsp->HTTPResponse->close();
  if (!rsp->JSON200 || rsp->StatusCode() > 299) {
    return fail("failed to get statistic: status - " + rsp->Status() + ", empty response - " +
                (rsp->JSON200 ? "false" : "true"));
  }
  // The body goes out as the service sent it; the decoded tree only proves it is well formed.
  util::Output& out = cmd.out();
  if (auto written = out.write("{\"accounts\": "); !written) return written;
  if (auto written = term::writeField(out, rsp->Body, term::FieldKind::kJson); !written) {
    return written;
  }
  return out.write("}\n");
}

}  // namespace

activity_monitor::GetSoStatsParams statsParams(const SoFlagValues& v) {
  activity_monitor::GetSoStatsParams params;
  params.Since = windowStart(v.since);
  params.AccountName = filter(v.accountName);
  params.SenderEmail = filter(v.senderEmail);
  params.Domain = filter(v.domain);
  params.ScriptName = filter(v.scriptName);
  params.Limit = v.limit;
  params.Offset = v.offset;
  return params;
}

std::unique_ptr<cli::Command> newStatsCmd() {
  auto cmd = std::make_unique<cli::Command>(
      "stats",
      "Stats (statistics) returns the aggregated view of senders objects with various filters");
  auto& v = soFlagValues();
  auto& flags = cmd->flags();
  flags.addInt(&v.since, "since", '\0', 3600,
               "The number of seconds which passed from the flag value until now");
  flags.addString(&v.accountName, "account-name", '\0', "", "Account name to filter")
      .completeWith(statsNameValues(StatsName::kAccount));
  flags.addString(&v.senderEmail, "sender-email", '\0', "", "Sender email to filter")
      .completeWith(statsNameValues(StatsName::kSenderEmail));
  flags.addString(&v.domain, "domain", '\0', "", "Domain to filter")
      .completeWith(statsNameValues(StatsName::kDomain));
  flags.addString(&v.scriptName, "script-name", '\0', "", "Script name to filter")
      .completeWith(statsNameValues(StatsName::kScript));
  flags.addInt(&v.limit, "limit", '\0', 25,
               "How many results to return (pagination). The limit applied only for number of "
               "accounts in response");
  flags.addInt(&v.offset, "offset", '\0', 0, "From which offset results to return (pagination)");
  cmd->run = runStats;
  cmd->manual.out = "`{\"accounts\": `, the service's answer as it came, and `}`.";
  cmd->pagesOutput = [](const cli::Command&) { return true; };
  return cmd;
}

}  // namespace hv::cmd::so
