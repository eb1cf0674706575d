#include "cmd/completion.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cmd/answer.hpp"
#include "cmd/common.hpp"
#include "cmd/so/common.hpp"
#include "entity/accounts.hpp"
#include "entity/emails.hpp"
#include "net/url.hpp"

namespace hv::cmd {

namespace {

using Deadline = std::chrono::milliseconds;

// The record the service answers with, or nothing: completion never reports a failure, since
// anything it printed would land in the user's command line.
template <class T>
std::optional<T> fetch(cli::Command& cmd, Deadline deadline, Result<std::string> url) {
  ContextPtr run = runContext(cmd);
  if (!run || !url) return std::nullopt;
  ContextPtr ctx = net::Context::withDeadline(run, net::Context::Clock::now() + deadline);
  auto answer = send(cmd, makeRequest("GET", std::move(*url), std::move(ctx)));
  if (!answer) return std::nullopt;
  net::Response& response = **answer;
  CloseOnExit closer(response);
  T record;
  if (response.statusCode() != 200 || !decodeBody(response, record)) return std::nullopt;
  return record;
}

// The candidates that start with what is typed, each once, leaving out words already given.
cli::Completion offer(std::vector<cli::Candidate> candidates, std::string_view partial,
                      const cli::Args& given) {
  std::ranges::stable_sort(candidates, {}, &cli::Candidate::value);
  cli::Completion completion{.candidates = {}, .directive = cli::kDirectiveNoFileComp};
  for (cli::Candidate& candidate : candidates) {
    const std::string& value = candidate.value;
    if (!value.starts_with(partial) || std::ranges::find(given, value) != given.end()) continue;
    if (!completion.candidates.empty() && completion.candidates.back().value == value) continue;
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

std::vector<cli::Candidate> emailIds(cli::Command& cmd, Deadline deadline,
                                     const std::string& account) {
  std::vector<cli::Candidate> ids;
  // "root", the default of emails show, names every account's emails, as the list without a name.
  net::Query query;
  if (!account.empty() && account != "root") query.add("account_name", account);
  auto emails =
      fetch<entity::Emails>(cmd, deadline, net::buildUrl({"/accounts/root/emails"}, query));
  if (!emails || !emails->Items) return ids;
  for (const auto& item : *emails->Items) {
    if (item) ids.push_back({std::string(item->EmailID), std::string(item->Subject)});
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
    return offer(emailIds(cmd, deadline, flagValues().showAccName), partial, args);
  };
}

cli::Completion senderObjectTypes(cli::Command&, const cli::Args&, std::string_view partial) {
  std::vector<cli::Candidate> types;
  for (std::string_view type : so::supportedSOTypes) types.push_back({std::string(type), ""});
  return offer(std::move(types), partial, {});
}

cli::Command* find(cli::Command& root, std::initializer_list<std::string_view> path) {
  cli::Command* cmd = &root;
  for (std::string_view word : path) {
    if (cmd == nullptr) return nullptr;
    cmd = cmd->findChild(word);
  }
  return cmd;
}

void setFlagRule(cli::Command* cmd, std::string_view flag, cli::CompleteFn rule) {
  if (cmd == nullptr) return;
  if (cli::Flag* found = cmd->flags().find(flag)) found->complete = std::move(rule);
}

}  // namespace

void addServiceCompletion(cli::Command& root, Deadline deadline) {
  if (cli::Command* remove = find(root, {"settings", "remove"})) {
    remove->completeArgs = accountRule(deadline);
  }
  if (cli::Command* show = find(root, {"emails", "show"}))
    show->completeArgs = emailIdRule(deadline);
  for (auto path : {std::initializer_list<std::string_view>{"settings", "edit"},
                    {"emails", "edit"},
                    {"emails", "show"},
                    {"emails", "list"},
                    {"accounts", "list"}}) {
    setFlagRule(find(root, path), "acc_name", accountFlagRule(deadline));
  }
  setFlagRule(find(root, {"so", "limit", "set"}), "so-type", senderObjectTypes);
}

}  // namespace hv::cmd
