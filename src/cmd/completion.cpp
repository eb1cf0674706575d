// Completion that asks the service: the rules the commands attach to their arguments and flags.
#include "cmd/completion.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activity_monitor/records.hpp"
#include "cmd/answer.hpp"
#include "cmd/common.hpp"
#include "cmd/listing.hpp"
#include "cmd/so/common.hpp"
#include "entity/accounts.hpp"
#include "entity/emails.hpp"
#include "json/text.hpp"
#include "net/url.hpp"
#include "util/ascii.hpp"

namespace hv::cmd {

namespace {

using Deadline = std::chrono::milliseconds;

// Brings the run context's deadline forward for the requests made while it lives, and puts it back
// after. Completion asks under a short deadline of its own, which an interruption still ends.
class ShortDeadline {
 public:
  ShortDeadline(net::RunContext& run, Deadline deadline) : run_(run), saved_(run.deadline) {
    run.deadline = std::min(saved_, net::RunContext::Clock::now() + deadline);
  }
  ~ShortDeadline() { run_.deadline = saved_; }
  ShortDeadline(const ShortDeadline&) = delete;
  ShortDeadline& operator=(const ShortDeadline&) = delete;

 private:
  net::RunContext& run_;
  net::RunContext::Clock::time_point saved_;
};

// The record the service answers with, or nothing: completion never reports a failure, since
// anything it printed would land in the user's command line.
// `arena`, when given, takes the record's texts.
template <class T, class... Arena>
std::optional<T> fetch(cli::Command& cmd, Deadline deadline, Result<std::string> url,
                       Arena&... arena) {
  ContextPtr run = runContext(cmd);
  if (!run || !url) return std::nullopt;
  ShortDeadline shortDeadline(*run, deadline);
  auto sent = send(cmd, makeRequest("GET", std::move(*url), run));
  if (!sent) return std::nullopt;
  Answer answer(std::move(*sent));
  T record;
  if (answer->statusCode() != 200 || !decodeBody(*answer, record, arena...)) return std::nullopt;
  return record;
}

// Numbers (the Activity Monitor's ids) as numbers and before any other value; the rest by bytes.
bool listedBefore(std::string_view a, std::string_view b) {
  const bool aNumber = util::allAsciiDigits(a);
  const bool bNumber = util::allAsciiDigits(b);
  if (aNumber != bNumber) return aNumber;
  if (aNumber && a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The candidates that start with what is typed, each once, leaving out words already given. A
// value offered twice with different descriptions (one id of two kinds) keeps both, joined.
cli::Completion offer(std::vector<cli::Candidate> candidates, std::string_view partial,
                      const cli::Args& given) {
  std::erase_if(candidates, [&](const cli::Candidate& c) { return !c.value.starts_with(partial); });
  std::ranges::stable_sort(candidates, listedBefore, &cli::Candidate::value);
  cli::Completion completion{.candidates = {}, .directive = cli::kDirectiveNoFileComp};
  for (cli::Candidate& candidate : candidates) {
    const std::string& value = candidate.value;
    if (!value.starts_with(partial) || std::ranges::find(given, value) != given.end()) continue;
    if (!completion.candidates.empty() && completion.candidates.back().value == value) {
      std::string& description = completion.candidates.back().description;
      if (!candidate.description.empty() && !description.ends_with(candidate.description)) {
        description.append(description.empty() ? "" : ", ").append(candidate.description);
      }
      continue;
    }
    completion.candidates.push_back(std::move(candidate));
  }
  return completion;
}

std::vector<cli::Candidate> accountNames(cli::Command& cmd, Deadline deadline) {
  std::vector<cli::Candidate> names;
  auto accounts = fetch<entity::Accounts>(cmd, deadline, net::buildUrl({"/accounts"}));
  if (!accounts || !accounts->Items) return names;
  for (const auto& item : *accounts->Items) {
    if (item) names.push_back({item->Name, item->State});
  }
  return names;
}

// Only the ids that start with `partial`: a quarantine may hold tens of thousands.
std::vector<cli::Candidate> emailIds(cli::Command& cmd, Deadline deadline,
                                     const std::string& account, std::string_view partial) {
  std::vector<cli::Candidate> ids;
  ContextPtr run = runContext(cmd);
  if (!run) return ids;
  std::optional<EmailListing> listing;
  {
    ShortDeadline shortDeadline(*run, deadline);
    // "root", the default of emails show, names every account's emails, as the list without one.
    auto listed = listEmails(cmd, account == "root" ? std::string() : account);
    if (!listed) return ids;
    listing = std::move(*listed);
  }
  // Kept to the end of the process, as for `emails list`: taking a large listing apart again
  // costs more than reading it.
  keepUntilExit(listing->arena);
  keepUntilExit(listing->emails);
  if (!listing->emails->Items) return ids;
  std::vector<const entity::EmailItems*> found;
  for (const auto& item : *listing->emails->Items) {
    if (item && std::string_view(item->EmailID).starts_with(partial)) found.push_back(&*item);
  }
  // Only the first ids in the list's order are offered; the rest need not be copied, only known
  // to be there (the answer says the list was cut). An id the service lists twice counts once, so
  // the cut falls after the first kMaxCandidates different ids and one more that shows it.
  auto byId = [](const entity::EmailItems* a, const entity::EmailItems* b) {
    return listedBefore(a->EmailID, b->EmailID);
  };
  std::ranges::sort(found, byId);
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i == 0 || std::string_view(found[i]->EmailID) != std::string_view(found[i - 1]->EmailID)) {
      if (++distinct > cli::kMaxCandidates + 1) break;
    }
    ids.push_back({std::string(found[i]->EmailID), std::string(found[i]->Subject)});
  }
  return ids;
}

}  // namespace

std::chrono::milliseconds& completionDeadline() {
  static std::chrono::milliseconds deadline{1000};
  return deadline;
}

// Each rule offers one value: once it is on the command line, nothing more is offered.
cli::CompleteFn accountArgument() {
  return [](cli::Command& cmd, const cli::Args& args, std::string_view partial) {
    if (!args.empty())
      return cli::Completion{.candidates = {}, .directive = cli::kDirectiveNoFileComp};
    return offer(accountNames(cmd, completionDeadline()), partial, args);
  };
}

cli::CompleteFn accountNameValues() {
  return [](cli::Command& cmd, const cli::Args&, std::string_view partial) {
    return offer(accountNames(cmd, completionDeadline()), partial, {});
  };
}

cli::CompleteFn emailIdArgument(const std::string* account) {
  return [account](cli::Command& cmd, const cli::Args& args, std::string_view partial) {
    if (!args.empty())
      return cli::Completion{.candidates = {}, .directive = cli::kDirectiveNoFileComp};
    return offer(emailIds(cmd, completionDeadline(), *account, partial), partial, args);
  };
}

cli::CompleteFn emailIdsArguments(const std::string* account) {
  return [account](cli::Command& cmd, const cli::Args& args, std::string_view partial) {
    if (std::ranges::find(args, "-") != args.end())
      return cli::Completion{.candidates = {}, .directive = cli::kDirectiveNoFileComp};
    auto ids = emailIds(cmd, completionDeadline(), *account, partial);
    if (args.empty()) ids.push_back({"-", "ids from standard input, one a line"});
    return offer(std::move(ids), partial, args);
  };
}

namespace {

// The Activity Monitor's statistics as `so stats` asks for them with these flag values.
std::optional<std::vector<activity_monitor::AccountSO>> fetchStats(cli::Command& cmd,
                                                                   Deadline deadline,
                                                                   const so::SoFlagValues& values) {
  const so::RunClient run = so::lookupClient(cmd);
  if (!run.ctx || !run.http) return std::nullopt;
  auto client = so::newTypedClient(run);
  if (!client) return std::nullopt;
  ShortDeadline shortDeadline(*run.ctx, deadline);
  auto answer = client->GetSoStatsWithResponse(run.ctx, so::statsParams(values));
  if (!answer) return std::nullopt;
  if (answer->HTTPResponse) answer->HTTPResponse->close();
  if (answer->StatusCode() != 200 || !answer->JSON200) return std::nullopt;
  return std::move(*answer->JSON200);
}

// The flag's own value among those of `so stats`.
std::string& filterValue(so::SoFlagValues& values, StatsName name) {
  switch (name) {
    case StatsName::kAccount:
      return values.accountName;
    case StatsName::kDomain:
      return values.domain;
    case StatsName::kSenderEmail:
      return values.senderEmail;
    case StatsName::kScript:
      return values.scriptName;
  }
  return values.accountName;
}

// Names of one kind, each described by what holds it (accounts by their message count).
std::vector<cli::Candidate> statsNames(const std::vector<activity_monitor::AccountSO>& stats,
                                       StatsName name) {
  std::vector<cli::Candidate> names;
  for (const auto& account : stats) {
    if (name == StatsName::kAccount) {
      names.push_back({account.Name, std::to_string(account.Messages) + " messages"});
    }
    for (const auto& domain : account.Domains) {
      if (name == StatsName::kDomain) names.push_back({domain.Name, "account " + account.Name});
      if (name != StatsName::kSenderEmail) continue;
      for (const auto& sender : domain.SenderEmails) {
        names.push_back({sender.Name, "domain " + domain.Name});
      }
    }
    if (name != StatsName::kScript) continue;
    for (const auto& script : account.Scripts) {
      names.push_back({script.Name, "account " + account.Name});
    }
  }
  return names;
}

}  // namespace

// A filter of `so stats`: the names the statistics hold under the other flags typed so far, so
// the filters already given narrow what is offered.
cli::CompleteFn statsNameValues(StatsName name) {
  return [name](cli::Command& cmd, const cli::Args&, std::string_view partial) {
    so::SoFlagValues values = so::soFlagValues();
    filterValue(values, name).clear();
    auto stats = fetchStats(cmd, completionDeadline(), values);
    if (!stats) return cli::Completion{.candidates = {}, .directive = cli::kDirectiveNoFileComp};
    return offer(statsNames(*stats, name), partial, {});
  };
}

// The ids of the sender objects `so stats` shows by default, described as "<kind> <name>"; only
// those of the kind given by --so-type, once it is given.
cli::CompleteFn senderObjectIdValues() {
  return [](cli::Command& cmd, const cli::Args&, std::string_view partial) {
    const std::string kind = so::soFlagValues().soType;
    auto stats = fetchStats(cmd, completionDeadline(), so::SoFlagValues{});
    std::vector<cli::Candidate> ids;
    auto add = [&](std::string_view objectKind, const auto& object) {
      if (kind.empty() || kind == objectKind) {
        ids.push_back({object.Id, std::string(objectKind) + " " + object.Name});
      }
    };
    for (const auto& account : stats ? *stats : std::vector<activity_monitor::AccountSO>{}) {
      add(so::kAccountSO, account);
      for (const auto& domain : account.Domains) {
        add(so::kDomainSO, domain);
        for (const auto& sender : domain.SenderEmails) add(so::kSenderEmailSO, sender);
      }
      for (const auto& script : account.Scripts) add(so::kScriptSO, script);
    }
    return offer(std::move(ids), partial, {});
  };
}

// --input takes JSON text, never a file name; "-" reads it from standard input.
cli::Completion inputValues(cli::Command&, const cli::Args&, std::string_view partial) {
  return offer({{"-", "read the JSON text from standard input"}}, partial, {});
}

cli::Completion senderObjectTypeValues(cli::Command&, const cli::Args&, std::string_view partial) {
  std::vector<cli::Candidate> types;
  for (std::string_view type : so::supportedSOTypes) types.push_back({std::string(type), ""});
  return offer(std::move(types), partial, {});
}

cli::Completion limitModeValues(cli::Command&, const cli::Args&, std::string_view partial) {
  return offer({{"1", "limit by sender"}, {"2", "limit by the number of recipients"}}, partial, {});
}

cli::Completion ageValues(cli::Command&, const cli::Args&, std::string_view partial) {
  return offer({{"90m", "90 minutes"}, {"12h", "12 hours"}, {"7d", "a week"}, {"30d", "30 days"}},
               partial, {});
}

cli::Completion sizeValues(cli::Command&, const cli::Args&, std::string_view partial) {
  return offer({{"100K", "100 KiB"}, {"1M", "1 MiB"}, {"10M", "10 MiB"}}, partial, {});
}

cli::Completion thresholdValues(cli::Command&, const cli::Args&, std::string_view partial) {
  return offer({{"80%", "80% of the limit"}, {"95%", "95% of the limit"}, {"100%", "the limit"}},
               partial, {});
}

}  // namespace hv::cmd
