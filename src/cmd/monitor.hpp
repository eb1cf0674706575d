// What the monitoring commands (`check quarantine`, `check senders`, `metrics`) share: reading the
// whole state of the service with GET requests only, the thresholds of the checks, the run's time
// limit and the exit status a check ends with.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity_monitor/records.hpp"
#include "cli/command.hpp"
#include "entity/accounts.hpp"
#include "util/error.hpp"

namespace hv::cmd::monitor {

// The exit status of the run when its command succeeded: a check sets 0 to 3, everything else
// leaves it at 0. A command that fails exits with 1 whatever was set.
void setExitStatus(int status);
int exitStatus();

// The root's set-up of the run (the socket, the client), as a pre-run hook that keeps its failure
// for the run to report instead of ending the run with an "Error:" line: a monitor takes every
// outcome from the command's own report, so a missing socket must be UNKNOWN (or
// hv_quarantine_up 0) like any other fault of the service.
cli::Action setUpKeepingFailure();
// The failure that hook kept; none when the set-up succeeded.
const std::optional<Error>& setUpFailure();

// Bounds every request still to come by `seconds` from now (never later than the run's own
// deadline). A stalled service then ends the run within that time.
Result<> limitRunTime(cli::Command& cmd, std::int64_t seconds);

// Every account the service holds, those without a record (null items) left out. The listing's
// own items, not copies: at ten thousand accounts a copy costs more than the rest of a check.
Result<std::vector<std::optional<entity::AccountItems>>> readAccounts(cli::Command& cmd);

// Every account's statistics, page after page, narrowed to one account when `account` is given.
// A page shorter than the first one, or an empty page, is the last; a service that answers accounts
// it already gave is an error, so a service that ignores the offset cannot pass its first page off
// as everything.
inline constexpr std::int64_t kStatsPageSize = 5000;
Result<std::vector<activity_monitor::AccountSO>> readSenderStats(
    cli::Command& cmd, const std::optional<std::string>& account,
    std::int64_t pageSize = kStatsPageSize);

// The number of quarantined emails by account, from one listing of all emails.
Result<std::map<std::string, std::uint64_t, std::less<>>> countEmails(cli::Command& cmd);

// One sender object of the statistics tree, whatever its kind.
struct SenderObject {
  std::string_view kind;  // "account", "domain", "script" or "sender_email"
  std::string_view account;
  const std::string* name;
  const std::string* id;
  std::int64_t messages;
  std::int64_t limit;
  std::int64_t quarantined;
  bool rateLimited;
};
// Calls `visit` with every sender object: each account, then its domains with their sender
// emails, then its scripts.
template <class Visit>
void forEachSenderObject(const std::vector<activity_monitor::AccountSO>& stats, Visit&& visit) {
  auto object = [](std::string_view kind, std::string_view account, const auto& so) {
    return SenderObject{kind,        account,  &so.Name,       &so.Id,
                        so.Messages, so.Limit, so.Quarantined, so.RateLimited};
  };
  for (const auto& account : stats) {
    visit(object("account", account.Name, account));
    for (const auto& domain : account.Domains) {
      visit(object("domain", account.Name, domain));
      for (const auto& sender : domain.SenderEmails) {
        visit(object("sender_email", account.Name, sender));
      }
    }
    for (const auto& script : account.Scripts) visit(object("script", account.Name, script));
  }
}

// A threshold of a check: a share of each object's limit ("80%") or an amount ("500", "10K",
// "20M", "1G"; K, M and G are powers of 1024).
struct Threshold {
  bool percent = false;
  std::uint64_t value = 0;

  // The amount this threshold stands for against `limit`.
  std::uint64_t amountOf(std::uint64_t limit) const;
  // Whether `amount` reaches the threshold for an object with `limit`.
  bool reachedBy(std::uint64_t amount, std::uint64_t limit) const;
};
std::optional<Threshold> parseThreshold(std::string_view text);

// A value from the service as one piece of a status line: control characters and bytes that are
// not UTF-8 made visible (a line feed as \n), and "|", which would begin the performance data, as
// \x7c.
std::string statusText(std::string_view text);

}  // namespace hv::cmd::monitor
