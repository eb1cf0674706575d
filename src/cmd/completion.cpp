#include "cmd/completion.hpp"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activity_monitor/records.hpp"
#include "cmd/answer.hpp"
#include "cmd/bulk.hpp"
#include "cmd/common.hpp"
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
// after: completion asks under a short deadline of its own, which an interruption still ends.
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
  // "root", the default of emails show, names every account's emails, as the list without a name.
  net::Query query;
  if (!account.empty() && account != "root") query.add("account_name", account);
  // The texts go to one arena, and both stay to the end of the process, as for `emails list`:
  // taking a large listing apart again costs more than reading it.
  auto arena = std::make_shared<json::Arena>();
  keepUntilExit(arena);
  auto emails = std::make_shared<std::optional<entity::Emails>>(fetch<entity::Emails>(
      cmd, deadline, net::buildUrl({"/accounts/root/emails"}, query), *arena));
  keepUntilExit(emails);
  if (!*emails || !(*emails)->Items) return ids;
  std::vector<const entity::EmailItems*> found;
  for (const auto& item : *(*emails)->Items) {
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

// Each rule offers one value: once it is on the command line, nothing more is offered.
cli::CompleteFn accountRule(Deadline deadline) {
  return [deadline](cli::Command& cmd, const cli::Args& args, std::string_view partial) {
    if (!args.empty())
      return cli::Completion{.candidates = {}, .directive = cli::kDirectiveNoFileComp};
    return offer(accountNames(cmd, deadline), partial, args);
  };
}

cli::CompleteFn accountFlagRule(Deadline deadline) {
  return [deadline](cli::Command& cmd, const cli::Args&, std::string_view partial) {
    return offer(accountNames(cmd, deadline), partial, {});
  };
}

cli::CompleteFn emailIdRule(Deadline deadline) {
  return [deadline](cli::Command& cmd, const cli::Args& args, std::string_view partial) {
    if (!args.empty())
      return cli::Completion{.candidates = {}, .directive = cli::kDirectiveNoFileComp};
    return offer(emailIds(cmd, deadline, flagValues().showAccName, partial), partial, args);
  };
}

// emails release and delete take many ids, or "-" alone for standard input.
cli::CompleteFn bulkIdRule(Deadline deadline) {
  return [deadline](cli::Command& cmd, const cli::Args& args, std::string_view partial) {
    if (std::ranges::find(args, "-") != args.end())
      return cli::Completion{.candidates = {}, .directive = cli::kDirectiveNoFileComp};
    auto ids = emailIds(cmd, deadline, bulkFlags().accName, partial);
    if (args.empty()) ids.push_back({"-", "ids from standard input, one a line"});
    return offer(std::move(ids), partial, args);
  };
}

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

// Which names of the statistics a filter flag of `so stats` takes, and the flag's own value.
enum class StatsName { kAccount, kDomain, kSenderEmail, kScript };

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

// A filter of `so stats`: the names the statistics hold under the other flags typed so far, so
// the filters already given narrow what is offered.
cli::CompleteFn statsNameRule(Deadline deadline, StatsName name) {
  return [deadline, name](cli::Command& cmd, const cli::Args&, std::string_view partial) {
    so::SoFlagValues values = so::soFlagValues();
    filterValue(values, name).clear();
    auto stats = fetchStats(cmd, deadline, values);
    if (!stats) return cli::Completion{.candidates = {}, .directive = cli::kDirectiveNoFileComp};
    return offer(statsNames(*stats, name), partial, {});
  };
}

// The ids of the sender objects `so stats` shows by default, described as "<kind> <name>"; only
// those of the kind given by --so-type, once it is given.
cli::CompleteFn senderObjectIdRule(Deadline deadline) {
  return [deadline](cli::Command& cmd, const cli::Args&, std::string_view partial) {
    const std::string kind = so::soFlagValues().soType;
    auto stats = fetchStats(cmd, deadline, so::SoFlagValues{});
    std::vector<cli::Candidate> ids;
    auto add = [&](std::string_view objectKind, const auto& object) {
      if (kind.empty() || kind == objectKind) {
        ids.push_back({object.Id, std::string(objectKind) + " " + object.Name});
      }
    };
    for (const auto& account : stats ? *stats : std::vector<activity_monitor::AccountSO>{}) {
      add(so::supportedSOTypes[0], account);
      for (const auto& domain : account.Domains) {
        add(so::supportedSOTypes[1], domain);
        for (const auto& sender : domain.SenderEmails) add(so::supportedSOTypes[2], sender);
      }
      for (const auto& script : account.Scripts) add(so::supportedSOTypes[3], script);
    }
    return offer(std::move(ids), partial, {});
  };
}

// --input takes JSON text, never a file name; "-" reads it from standard input.
cli::Completion inputValues(cli::Command&, const cli::Args&, std::string_view partial) {
  return offer({{"-", "read the JSON text from standard input"}}, partial, {});
}

void setInputRule(cli::Command& cmd) {
  if (cli::Flag* input = cmd.flags().find("input")) input->complete = inputValues;
  for (const auto& child : cmd.children()) setInputRule(*child);
}

cli::Completion senderObjectTypes(cli::Command&, const cli::Args&, std::string_view partial) {
  std::vector<cli::Candidate> types;
  for (std::string_view type : so::supportedSOTypes) types.push_back({std::string(type), ""});
  return offer(std::move(types), partial, {});
}

cli::Completion limitModes(cli::Command&, const cli::Args&, std::string_view partial) {
  return offer({{"1", "limit by sender"}, {"2", "limit by the number of recipients"}}, partial, {});
}

cli::Completion ages(cli::Command&, const cli::Args&, std::string_view partial) {
  return offer({{"90m", "90 minutes"}, {"12h", "12 hours"}, {"7d", "a week"}, {"30d", "30 days"}},
               partial, {});
}

cli::Completion sizes(cli::Command&, const cli::Args&, std::string_view partial) {
  return offer({{"100K", "100 KiB"}, {"1M", "1 MiB"}, {"10M", "10 MiB"}}, partial, {});
}

// Attaches rules by the path of a command, noting each path or flag the tree does not have, so
// that a command renamed or a flag dropped is reported instead of losing its completion unseen.
class Attacher {
 public:
  explicit Attacher(cli::Command& root) : root_(root) {}

  cli::Command* find(std::initializer_list<std::string_view> path) {
    cli::Command* cmd = &root_;
    for (std::string_view word : path) {
      if (cmd != nullptr) cmd = cmd->findChild(word);
    }
    if (cmd == nullptr) missing_.push_back(named(path));
    return cmd;
  }

  void args(std::initializer_list<std::string_view> path, cli::CompleteFn rule) {
    if (cli::Command* cmd = find(path)) cmd->completeArgs = std::move(rule);
  }

  void flag(std::initializer_list<std::string_view> path, std::string_view flag,
            cli::CompleteFn rule) {
    cli::Command* cmd = find(path);
    if (cmd == nullptr) return;
    if (cli::Flag* found = cmd->flags().find(flag)) {
      found->complete = std::move(rule);
    } else {
      missing_.push_back(named(path) + " --" + std::string(flag));
    }
  }

  std::vector<std::string> missing() && { return std::move(missing_); }

 private:
  static std::string named(std::initializer_list<std::string_view> path) {
    std::string name;
    for (std::string_view word : path) name.append(name.empty() ? "" : " ").append(word);
    return name;
  }

  cli::Command& root_;
  std::vector<std::string> missing_;
};

}  // namespace

std::vector<std::string> addServiceCompletion(cli::Command& root, Deadline deadline) {
  Attacher attach(root);
  attach.args({"settings", "remove"}, accountRule(deadline));
  attach.args({"emails", "show"}, emailIdRule(deadline));
  attach.args({"emails", "release"}, bulkIdRule(deadline));
  attach.args({"emails", "delete"}, bulkIdRule(deadline));
  for (auto path : {std::initializer_list<std::string_view>{"settings", "edit"},
                    {"emails", "edit"},
                    {"emails", "show"},
                    {"emails", "list"},
                    {"emails", "release"},
                    {"emails", "delete"},
                    {"emails", "find"},
                    {"accounts", "list"}}) {
    attach.flag(path, "acc_name", accountFlagRule(deadline));
  }
  for (auto flag : {"older-than", "newer-than"}) attach.flag({"emails", "find"}, flag, ages);
  for (auto flag : {"larger-than", "smaller-than"}) attach.flag({"emails", "find"}, flag, sizes);
  attach.flag({"so", "limit", "set"}, "so-type", senderObjectTypes);
  attach.flag({"so", "limit", "set"}, "id", senderObjectIdRule(deadline));
  attach.flag({"so", "server-settings", "set"}, "limit-mode", limitModes);
  for (auto [flag, name] : {std::pair{"account-name", StatsName::kAccount},
                            {"domain", StatsName::kDomain},
                            {"sender-email", StatsName::kSenderEmail},
                            {"script-name", StatsName::kScript}}) {
    attach.flag({"so", "stats"}, flag, statsNameRule(deadline, name));
  }
  setInputRule(root);
  return std::move(attach).missing();
}

}  // namespace hv::cmd
