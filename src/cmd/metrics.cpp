// metrics: one scrape of the service in the Prometheus text format (0.0.4), on standard output or
// written whole into a file for the node exporter's textfile collector.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/monitor.hpp"
#include "util/ascii.hpp"
#include "util/output.hpp"
#include "util/quote.hpp"

namespace hv::cmd {

namespace {

struct MetricsFlags {
  std::string output;
  std::int64_t timeout = 30;
};

MetricsFlags& metricsFlags() {
  static MetricsFlags flags;
  return flags;
}

// A label value as the format asks: backslash, double quote and line feed escaped.
void appendLabelValue(std::string& out, std::string_view value) {
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

// Writes the exposition to an output, a sample at a time, so that the text of a large fleet is
// never held whole.
class Exposition {
 public:
  explicit Exposition(util::Output& out) : out_(out) {}

  void family(std::string_view name, std::string_view help) {
    line_.clear();
    line_.append("# HELP ").append(name).append(" ").append(help).append("\n# TYPE ");
    line_.append(name).append(" gauge\n");
    put();
  }

  // `labels` are name and value pairs.
  void sample(std::string_view name,
              std::initializer_list<std::pair<std::string_view, std::string_view>> labels,
              std::string_view value) {
    line_.assign(name);
    if (labels.size() > 0) {
      line_ += '{';
      bool first = true;
      for (const auto& [label, text] : labels) {
        if (!first) line_ += ',';
        first = false;
        line_.append(label).append("=\"");
        appendLabelValue(line_, text);
        line_ += '"';
      }
      line_ += '}';
    }
    line_.append(" ").append(value).append("\n");
    put();
  }

  Result<> finish() {
    if (!written_) return written_;
    return out_.flush();
  }

 private:
  void put() {
    if (written_) written_ = out_.write(line_);
  }

  util::Output& out_;
  std::string line_;
  Result<> written_;
};

struct Scrape {
  std::vector<std::optional<entity::AccountItems>> accounts;  // none of them null
  std::vector<activity_monitor::AccountSO> stats;
  std::map<std::string, std::uint64_t, std::less<>> emails;
};

Result<Scrape> scrape(cli::Command& cmd) {
  Scrape s;
  auto accounts = monitor::readAccounts(cmd);
  if (!accounts) return std::unexpected(accounts.error());
  s.accounts = std::move(*accounts);
  auto stats = monitor::readSenderStats(cmd, std::nullopt);
  if (!stats) return std::unexpected(stats.error());
  s.stats = std::move(*stats);
  auto emails = monitor::countEmails(cmd);
  if (!emails) return std::unexpected(emails.error());
  s.emails = std::move(*emails);
  return s;
}

void writeScrape(Exposition& e, const Scrape& s) {
  // An account the service lists twice is written once: a series may occur only once.
  std::set<std::string_view> seen;
  std::vector<const entity::AccountItems*> accounts;
  for (const auto& account : s.accounts) {
    if (seen.insert(account->Name).second) accounts.push_back(&*account);
  }
  e.family("hv_quarantine_account_limit_bytes",
           "Size limit of the account's quarantine in bytes (0: no limit).");
  for (const auto* a : accounts) {
    e.sample("hv_quarantine_account_limit_bytes", {{"account", a->Name}},
             std::to_string(a->LimitBytes));
  }
  e.family("hv_quarantine_account_used_bytes", "Bytes the account's quarantine holds.");
  for (const auto* a : accounts) {
    e.sample("hv_quarantine_account_used_bytes", {{"account", a->Name}},
             std::to_string(a->UsedBytes));
  }
  e.family("hv_quarantine_account_state", "The account's state, as a label; the value is 1.");
  for (const auto* a : accounts) {
    e.sample("hv_quarantine_account_state", {{"account", a->Name}, {"state", a->State}}, "1");
  }
  // Every listed account, and any other account the emails name.
  std::map<std::string_view, std::uint64_t> emails;
  for (const auto* a : accounts) emails.emplace(a->Name, 0);
  for (const auto& [name, count] : s.emails) emails[name] = count;
  e.family("hv_quarantine_account_emails", "Quarantined emails of the account.");
  for (const auto& [name, count] : emails) {
    e.sample("hv_quarantine_account_emails", {{"account", name}}, std::to_string(count));
  }

  struct Family {
    std::string_view name;
    std::string_view help;
    std::int64_t monitor::SenderObject::*value;
  };
  const std::array<Family, 3> counts = {
      Family{"hv_activity_messages", "Messages sent by the sender object in the last hour.",
             &monitor::SenderObject::messages},
      Family{"hv_activity_limit", "Sending limit of the sender object (0: no limit).",
             &monitor::SenderObject::limit},
      Family{"hv_activity_quarantined",
             "Messages of the sender object quarantined in the last hour.",
             &monitor::SenderObject::quarantined}};
  auto objectSample = [&](std::string_view name, const monitor::SenderObject& so,
                          std::string_view value) {
    e.sample(name, {{"account", so.account}, {"kind", so.kind}, {"name", *so.name}, {"id", *so.id}},
             value);
  };
  for (const Family& family : counts) {
    e.family(family.name, family.help);
    monitor::forEachSenderObject(s.stats, [&](const monitor::SenderObject& so) {
      objectSample(family.name, so, std::to_string(so.*family.value));
    });
  }
  e.family("hv_activity_rate_limited", "1 when the sender object is rate-limited, else 0.");
  monitor::forEachSenderObject(s.stats, [&](const monitor::SenderObject& so) {
    objectSample("hv_activity_rate_limited", so, so.rateLimited ? "1" : "0");
  });
}

void writeStatus(Exposition& e, bool up, std::chrono::steady_clock::duration took) {
  e.family("hv_quarantine_up", "1 when the quarantine service answered the last scrape, else 0.");
  e.sample("hv_quarantine_up", {}, up ? "1" : "0");
  e.family("hv_quarantine_scrape_duration_seconds", "Seconds the last scrape took.");
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f", std::chrono::duration<double>(took).count());
  e.sample("hv_quarantine_scrape_duration_seconds", {}, seconds);
}

std::string systemError(int code) {
  return util::asciiLowered(std::strerror(code));
}

// Writes through `produce` into a new file beside `path`, then renames it over `path`: a reader
// sees the old file or the new one, never a part. Whatever fails, the temporary file is removed.
template <class Produce>
Result<> writeAtomically(const std::string& path, Produce&& produce) {
  const std::filesystem::path target(path);
  std::string folder = target.parent_path().string();
  if (folder.empty()) folder = ".";
  const std::string file = target.filename().string();
  if (file.empty() || file == "." || file == "..") {
    return fail("metrics --output " + util::quote(path) + ": not a file name");
  }
  // Hidden and without the ".prom" ending, so the textfile collector never reads it half written.
  std::string temporary = folder + "/." + file + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return fail("metrics --output: cannot write in the folder " + util::quote(folder) + ": " +
                systemError(errno));
  }
  auto failed = [&](std::string text) {
    ::unlink(temporary.c_str());
    return fail(std::move(text));
  };
  if (::fchmod(fd, 0644) != 0) {
    const int e = errno;
    ::close(fd);
    return failed("metrics --output: " + util::quote(temporary) + ": " + systemError(e));
  }
  util::Output out(fd, temporary);
  auto produced = produce(out);
  if (produced && ::fsync(fd) != 0) {
    produced = fail("metrics --output: " + util::quote(temporary) + ": " + systemError(errno));
  }
  if (::close(fd) != 0 && produced) {
    produced = fail("metrics --output: " + util::quote(temporary) + ": " + systemError(errno));
  }
  if (!produced) return failed(produced.error().text);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return failed("metrics --output: " + util::quote(path) + ": " + systemError(errno));
  }
  return {};
}

Result<> runMetrics(cli::Command& cmd, const cli::Args&) {
  const MetricsFlags& flags = metricsFlags();
  if (auto limited = monitor::limitRunTime(cmd, flags.timeout); !limited) {
    return failWrap("metrics: ", limited.error());
  }
  const auto started = std::chrono::steady_clock::now();
  auto scraped = monitor::setUpFailure() ? Result<Scrape>(std::unexpected(*monitor::setUpFailure()))
                                         : scrape(cmd);
  const auto took = std::chrono::steady_clock::now() - started;

  // A failed scrape still writes its status, so that a file the collector reads never keeps the
  // values of an earlier one.
  auto produce = [&](util::Output& out) {
    Exposition e(out);
    writeStatus(e, scraped.has_value(), took);
    if (scraped) writeScrape(e, *scraped);
    return e.finish();
  };
  Result<> written =
      flags.output.empty() ? produce(cmd.out()) : writeAtomically(flags.output, produce);
  if (!scraped) return failWrap("metrics: ", scraped.error());
  return written;
}

}  // namespace

std::unique_ptr<cli::Command> newMetricsCmd() {
  auto cmd = std::make_unique<cli::Command>(
      "metrics", "Writes the state of the service in the Prometheus text format");
  cmd->persistentPreRun = monitor::setUpKeepingFailure();
  cmd->flags().addString(&metricsFlags().output, "output", 'o', "",
                         "Write into this file instead (replaced whole, for the node exporter's "
                         "textfile collector)");
  // A large fleet takes several requests; the whole run is bounded by its own 30 seconds anyway.
  cmd->flags().addInt(&metricsFlags().timeout, "timeout", 't', 30,
                      "Seconds to wait for the service");
  cmd->longHelp =
      "Reads the accounts, the statistics of every sender object and the listing of the emails\n"
      "once, and writes them in the Prometheus text format: hv_quarantine_up (0 when the service\n"
      "could not be read, the error then on standard error), the accounts' limits, usage, state\n"
      "and emails, the sender objects' messages, limits, quarantined messages and rate limits,\n"
      "and the time the scrape took. With --output the file is written beside its old self and\n"
      "renamed over it, mode 0644, so a collector never reads half of it.";
  cmd->example =
      "hv-cli metrics\nhv-cli metrics --output /var/lib/prometheus/node-exporter/hv-cli.prom";
  // The exposition is read by Prometheus whole: no notice goes to standard output.
  cmd->dataOnlyOutput = true;
  cmd->manual.out = "the Prometheus text format, or nothing with `--output`.";
  cmd->manual.err =
      "the `using socket:` line when the variable is set; when the service fails, the "
      "error (`hv_quarantine_up 0` is still written) and the exit status is 1.";
  cmd->run = runMetrics;
  return cmd;
}

}  // namespace hv::cmd
