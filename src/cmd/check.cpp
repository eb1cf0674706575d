// check quarantine and check senders: monitoring plugins for Nagios and Icinga. One status line
// first, performance data after "|", and the exit status 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cmd/check_finding.hpp"
#include "cmd/commands.hpp"
#include "cmd/completion.hpp"
#include "cmd/monitor.hpp"

namespace hv::cmd {

namespace {

using namespace check;
using monitor::statusText;
using monitor::Threshold;

// What one of the two checks reads from its command line. newCheckLeaf binds these fields to the
// flags, and the run lambda hands the same object to runCheck, which parses the threshold texts
// into a Thresholds before the check sees them. An empty account means none was chosen.
struct CheckFlags {
  std::string account;
  std::string warning;
  std::string critical;
  std::int64_t timeout = 10;
};

// Static, because newCheckLeaf gives the flag set pointers to these fields and the run lambda
// reads them later, when newCheckCmd has long returned.
CheckFlags& quarantineFlags() {
  static CheckFlags flags;
  return flags;
}

// An object of its own: the two commands bind the same fields with different defaults for -c, 95%
// and 100%.
CheckFlags& sendersFlags() {
  static CheckFlags flags;
  return flags;
}

// The parsed -w and -c. A threshold may be a share, so it becomes an amount only against the limit
// of a given account or sender object.
struct Thresholds {
  Threshold warning;
  Threshold critical;
};

// Flags each account that reached a threshold or is not active, lets describe turn those into
// level, summary and details, then writes a sample for every account with a limit. An error
// returned here becomes UNKNOWN in runCheck.
Result<Finding> checkQuarantine(cli::Command& cmd, const CheckFlags& flags,
                                const Thresholds& limits) {
  auto accounts = monitor::readAccounts(cmd);
  if (!accounts) return std::unexpected(accounts.error());
  if (!flags.account.empty()) {
    std::erase_if(*accounts, [&](const auto& a) { return a->Name != flags.account; });
    if (accounts->empty()) {
      // Without this error a mistyped name would leave nothing to check, and the run would end as
      // OK with "no account has a quarantine limit".
      return fail("account " + statusText(flags.account) + " not found");
    }
  }
  // Pointers into *accounts, which must stay alive and unchanged until the samples are written.
  std::vector<const entity::AccountItems*> checked;
  for (const auto& account : *accounts) {
    // An account without a limit drops out altogether: its state is not looked at, and it gets no
    // sample.
    if (account->LimitBytes > 0) checked.push_back(&*account);
  }
  std::vector<Flagged> flagged;
  for (const auto* account : checked) {
    int level = kOk;
    // Critical is tested first, since usage that reached it will as a rule have reached the
    // warning threshold too.
    if (limits.critical.reachedBy(account->UsedBytes, account->LimitBytes)) {
      level = kCritical;
    } else if (limits.warning.reachedBy(account->UsedBytes, account->LimitBytes)) {
      level = kWarning;
    }
    const bool active = account->State == "active";
    // Raises the level, never lowers it: a suspended account already at CRITICAL stays there, and
    // one well under its limit becomes WARNING.
    if (!active) level = std::max<int>(level, kWarning);
    if (level == kOk) continue;
    const double share = shareOf(account->UsedBytes, account->LimitBytes);
    // The cast cuts the fraction off, so 999 bytes of 1000 read as 99% and 100% shows only once
    // the limit is reached.
    std::string text = statusText(account->Name) + " " +
                       std::to_string(static_cast<std::uint64_t>(share * 100)) + "% of " +
                       humanBytes(account->LimitBytes);
    if (!active) text += " (state " + statusText(account->State) + ")";
    flagged.push_back({level, share, std::move(text)});
  }

  Finding finding;
  describe(finding, flagged);
  // With nothing flagged, describe leaves the level at OK and the summary empty, so the text is
  // supplied here.
  if (finding.level == kOk) {
    finding.summary = checked.empty()
                          ? "no account has a quarantine limit"
                          : std::to_string(checked.size()) +
                                (checked.size() == 1 ? " account" : " accounts") + " within limits";
  }
  // Every checked account, the fullest first, so that a monitor cutting a long line keeps those.
  std::stable_sort(checked.begin(), checked.end(), [](const auto* a, const auto* b) {
    // By share, not by bytes: 90 of 100 (0.9) goes before 500 of 1000 (0.5). Equal shares keep the
    // order in which the accounts were read.
    return shareOf(a->UsedBytes, a->LimitBytes) > shareOf(b->UsedBytes, b->LimitBytes);
  });
  // Built in place: one sample an account, at ten thousand accounts half a megabyte.
  std::string& perfdata = finding.perfdata;
  constexpr std::size_t kSampleBytes = 64;
  perfdata.reserve(checked.size() * kSampleBytes);
  for (const auto* account : checked) {
    if (!perfdata.empty()) perfdata += ' ';
    appendPerfLabel(perfdata, account->Name);
    // A sample reads 'label'=usedB;warning;critical;0;limit. Both thresholds are written as
    // amounts for this account's own limit, so with -w 80% the figure differs from account to
    // account.
    perfdata.append("=").append(std::to_string(account->UsedBytes)).append("B;");
    perfdata.append(std::to_string(limits.warning.amountOf(account->LimitBytes))).append(";");
    perfdata.append(std::to_string(limits.critical.amountOf(account->LimitBytes))).append(";0;");
    perfdata.append(std::to_string(account->LimitBytes));
  }
  return finding;
}

// Sorts every sender object into critical, warning or neither while counting them; the counts
// become the performance data and the flagged ones go to describe.
Result<Finding> checkSenders(cli::Command& cmd, const CheckFlags& flags, const Thresholds& limits) {
  std::optional<std::string> account;
  if (!flags.account.empty()) account = flags.account;
  auto stats = monitor::readSenderStats(cmd, account);
  if (!stats) return std::unexpected(stats.error());

  std::vector<Flagged> flagged;
  std::size_t objects = 0;
  std::size_t limited = 0;
  std::size_t nearLimit = 0;
  // Runs once per sender object and adds to the counters and the list above by reference; a return
  // inside it only moves on to the next object.
  monitor::forEachSenderObject(*stats, [&](const monitor::SenderObject& so) {
    ++objects;
    // Negative numbers count as 0. Cast directly, -1 would become the largest 64-bit value and
    // reach any threshold.
    const std::uint64_t messages = so.messages > 0 ? static_cast<std::uint64_t>(so.messages) : 0;
    const std::uint64_t limit = so.limit > 0 ? static_cast<std::uint64_t>(so.limit) : 0;
    int level = kOk;
    // A rate-limited object is critical whatever the thresholds say, even when it has no limit.
    // The thresholds apply only to objects with a limit, also when they are given as plain
    // amounts.
    if (so.rateLimited) {
      level = kCritical;
    } else if (limit > 0 && limits.critical.reachedBy(messages, limit)) {
      level = kCritical;
    } else if (limit > 0 && limits.warning.reachedBy(messages, limit)) {
      level = kWarning;
    }
    if (level == kOk) return;
    // Only critical and warning get this far. `limited` therefore counts every critical object,
    // including one that reached -c without being rate-limited.
    ++(level == kCritical ? limited : nearLimit);
    std::string text = std::string(so.kind) + " " + statusText(*so.name) + " (account " +
                       statusText(so.account) + ") " + std::to_string(so.messages) + "/" +
                       (limit > 0 ? std::to_string(limit) : std::string("no limit"));
    if (so.rateLimited) text += " rate-limited";
    // The share only orders objects of the same level. 2.0 puts a rate-limited object ahead of one
    // at 100/100 (1.0), and gives it a rank even without a limit, where shareOf would return 0.
    flagged.push_back({level, so.rateLimited ? 2.0 : shareOf(messages, limit), std::move(text)});
  });

  Finding finding;
  describe(finding, flagged);
  if (finding.level == kOk) {
    finding.summary = std::to_string(objects) +
                      (objects == 1 ? " sender object" : " sender objects") + " within limits";
  }
  // The thresholds here are fixed at one object, not taken from -w and -c. Two critical and one
  // warning among 40 objects give 'limited'=2;;1;0 'near_limit'=1;1;;0 'objects'=40;;;0.
  finding.perfdata = "'limited'=" + std::to_string(limited) +
                     ";;1;0 'near_limit'=" + std::to_string(nearLimit) +
                     ";1;;0 'objects'=" + std::to_string(objects) + ";;;0";
  return finding;
}

using Check = std::function<Result<Finding>(cli::Command&, const CheckFlags&, const Thresholds&)>;

// Bad arguments are UNKNOWN with the usage line, as monitoring plugins report them.
Result<> badUsage(cli::Command& cmd, std::string_view service, std::string_view usage,
                  const std::string& problem) {
  // The returned Result tells only whether the report could be written; the state travels through
  // the exit status set here.
  monitor::setExitStatus(kUnknown);
  Finding finding{kUnknown, problem, "", {"Usage: " + std::string(usage)}};
  return printFinding(cmd, service, finding);
}

// Takes both checks through the same steps: arguments, thresholds, time limit, then the check
// itself. A bad argument is thus reported before any failure of the set-up or the service.
Result<> runCheck(cli::Command& cmd, const cli::Args& args, std::string_view service,
                  std::string_view usage, const CheckFlags& flags, const Check& check) {
  if (!args.empty()) {
    return badUsage(cmd, service, usage, "unexpected argument " + statusText(args.front()));
  }
  Thresholds limits;
  // Each tuple pairs a flag's text with the place in `limits` its parsed value goes to. -w comes
  // first, so it is the one reported when both are malformed.
  for (const auto& [text, flag, target] : {std::tuple{&flags.warning, "-w", &limits.warning},
                                           std::tuple{&flags.critical, "-c", &limits.critical}}) {
    auto parsed = monitor::parseThreshold(*text);
    if (!parsed) {
      return badUsage(cmd, service, usage,
                      std::string(flag) + " " + statusText(*text) +
                          " is not a threshold (N%, or N, NK, NM, NG)");
    }
    *target = *parsed;
  }
  // Two shares or two amounts can be compared; 80% against 500M cannot without a limit, so such a
  // pair is let through. Equal values are accepted too, and then critical wins because the checks
  // test it first.
  if (limits.warning.percent == limits.critical.percent &&
      limits.critical.value < limits.warning.value) {
    return badUsage(
        cmd, service, usage,
        "-c " + statusText(flags.critical) + " is below -w " + statusText(flags.warning));
  }
  // Has to come before the check, whose reads of the service are what the limit is for.
  if (auto limited = monitor::limitRunTime(cmd, flags.timeout); !limited) {
    return badUsage(cmd, service, usage, limited.error().text);
  }

  // After a failed set-up the check is not called; the failure takes the same path as an error
  // from the check.
  auto finding = monitor::setUpFailure()
                     ? Result<Finding>(std::unexpected(*monitor::setUpFailure()))
                     : check(cmd, flags, limits);
  // Past this block `finding` holds a value in every case, which the dereferences below rely on.
  if (!finding) {
    // The service's fault, whatever it is, is UNKNOWN with its cause on the one line.
    finding = Finding{kUnknown, statusText(finding.error().text), "", {}};
  }
  monitor::setExitStatus(finding->level);
  return printFinding(cmd, service, *finding);
}

// Builds what the two commands share. `flags` must outlive the command, as the flag set keeps
// pointers to its fields.
std::unique_ptr<cli::Command> newCheckLeaf(std::string name, std::string shortHelp,
                                           CheckFlags& flags, std::string_view criticalDefault,
                                           std::string_view accountHelp) {
  auto cmd = std::make_unique<cli::Command>(std::move(name), std::move(shortHelp));
  auto& set = cmd->flags();
  // Monitors read the status line and the performance data from standard output, and Icinga 2
  // reads standard error as part of the same output: nothing but the report is written.
  cmd->dataOnlyOutput = true;
  cmd->noNotices = true;
  cmd->manual.out =
      "one status line (`QUARANTINE` or `SENDERS`, the state, ` - `, what was found, and "
      "after ` | ` the performance data), then one line per account or sender object over "
      "a threshold; after a bad argument, the `Usage:` line. The exit status is the "
      "state: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.";
  cmd->manual.err = "";
  set.addString(&flags.account, "acc_name", 'a', "", std::string(accountHelp))
      .completeWith(accountNameValues());
  set.addString(&flags.warning, "warning", 'w', "80%",
                "Warning threshold: a share of the limit (N%) or an amount (N, NK, NM, NG)")
      .completeWith(thresholdValues);
  set.addString(&flags.critical, "critical", 'c', std::string(criticalDefault),
                "Critical threshold: a share of the limit (N%) or an amount (N, NK, NM, NG)")
      .completeWith(thresholdValues);
  set.addInt(&flags.timeout, "timeout", 't', 10, "Seconds to wait for the service");
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newCheckCmd() {
  auto group = std::make_unique<cli::Command>("check", "Monitoring checks for Nagios and Icinga");

  auto quarantine =
      newCheckLeaf("quarantine", "Checks how full each account's quarantine is against its limit",
                   quarantineFlags(), "95%", "Check only this account");
  quarantine->longHelp =
      "Checks how full each account's quarantine is, as a monitoring plugin for Nagios or Icinga.\n"
      "A threshold is a share of each account's limit (80%) or an amount of bytes (500M; K, M\n"
      "and G are powers of 1024); an account reaching -c is CRITICAL, one reaching -w, or whose\n"
      "state is not active, WARNING. Accounts without a limit are not checked. The status line\n"
      "names the worst accounts first; the performance data has every account in bytes.\n"
      "Exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (the service could not be read, or a\n"
      "bad argument).";
  quarantine->example =
      "hv-cli check quarantine -w 80% -c 95%\nhv-cli check quarantine -a acme -w 400M -c 480M";
  quarantine->run = [](cli::Command& cmd, const cli::Args& args) {
    return runCheck(cmd, args, "QUARANTINE",
                    "hv-cli check quarantine [-a ACCOUNT] [-w 80%] [-c 95%] [-t SECONDS]",
                    quarantineFlags(), checkQuarantine);
  };
  auto senders = newCheckLeaf(
      "senders", "Checks the sender objects for rate limits and messages near their limit",
      sendersFlags(), "100%", "Check only the sender objects of this account");
  senders->longHelp =
      "Checks the sender objects of the Activity Monitor (accounts, domains, scripts, sender\n"
      "emails), as a monitoring plugin for Nagios or Icinga. A rate-limited object, or one whose\n"
      "messages reach -c of its limit, is CRITICAL; one reaching -w, WARNING. A threshold is a\n"
      "share of the limit (80%) or a number of messages. The performance data counts the limited\n"
      "and the near-limit objects. Exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.";
  senders->example = "hv-cli check senders\nhv-cli check senders -a acme -w 90% -c 100%";
  senders->run = [](cli::Command& cmd, const cli::Args& args) {
    return runCheck(cmd, args, "SENDERS",
                    "hv-cli check senders [-a ACCOUNT] [-w 80%] [-c 100%] [-t SECONDS]",
                    sendersFlags(), checkSenders);
  };
  // The moves come last: `quarantine` and `senders` are null afterwards and can no longer be
  // configured.
  group->add(std::move(quarantine));
  group->add(std::move(senders));
  // Pairs with the setUpFailure test in runCheck, through which a failed set-up still ends in a
  // status line.
  group->persistentPreRun = monitor::setUpKeepingFailure();
  return group;
}

}  // namespace hv::cmd
