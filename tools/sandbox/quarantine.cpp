// Quarantine endpoints: account settings, quarantined emails and the three whitelists.
#include <algorithm>

#include "entity/whitelist.hpp"
#include "sandbox/handlers.hpp"

namespace hv::sandbox {

namespace {

// The account path segment that stands for every account at once.
constexpr std::string_view kAllAccounts = "root";

entity::AccountItems* findSettings(State& state, std::string_view name) {
  for (auto& account : state.data.Accounts) {
    if (account.Name == name) return &account;
  }
  return nullptr;
}

// An account is known when it has quarantine settings, quarantined emails or sender statistics.
bool isKnownAccount(State& state, std::string_view name) {
  if (findSettings(state, name)) return true;
  for (const auto& email : state.data.Emails) {
    if (email.EmailItems->AccountName == name) return true;
  }
  for (const auto& account : state.data.Stats) {
    if (account.Name == name) return true;
  }
  return false;
}

Reply noSuchAccount(std::string_view name) {
  return textReply(404, "no such account: " + std::string(name));
}

std::string_view emailId(const entity::EmailDetail& email) {
  return email.EmailItems->EmailID;
}

std::vector<entity::EmailDetail>::iterator findEmail(State& state, std::string_view id) {
  return std::find_if(state.data.Emails.begin(), state.data.Emails.end(),
                      [&](const auto& email) { return emailId(email) == id; });
}

// Whether the email may be reached through the account of the path.
bool reachable(const entity::EmailDetail& email, std::string_view account) {
  return account == kAllAccounts || email.EmailItems->AccountName == account;
}

WhitelistEntries* findWhitelist(State& state, std::string_view kind) {
  auto& lists = state.data.Whitelists;
  if (kind == "sender") return &lists.Sender;
  if (kind == "recipient") return &lists.Recipient;
  if (kind == "authuser") return &lists.Authuser;
  return nullptr;
}

bool sameAddress(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
  });
}

std::vector<std::string>& entriesOf(WhitelistEntries& list, const entity::WhitelistInput& entry) {
  return entry.Type == "email" ? list.Emails : list.Domains;
}

struct Ok {
  bool Success = true;
};

constexpr auto jsonFields(json::Type<Ok>) {
  return std::tuple{json::field("success", &Ok::Success)};
}

}  // namespace

Reply listAccounts(State& state, const Args&) {
  entity::Accounts answer;
  answer.Items.emplace();
  for (const auto& account : state.data.Accounts) answer.Items->emplace_back(account);
  answer.MaxCount = state.data.Accounts.size();
  return jsonReply(answer);
}

Reply removeSettings(State& state, const Args& args) {
  const auto& name = args.params[0];
  auto& accounts = state.data.Accounts;
  auto found = std::find_if(accounts.begin(), accounts.end(),
                            [&](const auto& account) { return account.Name == name; });
  if (found == accounts.end()) return noSuchAccount(name);
  accounts.erase(found);
  return jsonReply(Ok{});
}

// The path names the account; the usage is the service's own count, whatever the body says. An
// empty state leaves the current one.
Reply editSettings(State& state, const Args& args) {
  const auto& name = args.params[0];
  auto input = readBody<entity::AccountItems>(args.body);
  if (!input) return input.error();
  if (!input->State.empty() && input->State != "active" && input->State != "blocked") {
    return textReply(400, "state must be active or blocked");
  }
  if (!isKnownAccount(state, name)) return noSuchAccount(name);

  auto* settings = findSettings(state, name);
  if (!settings) {
    std::uint64_t used = 0;
    for (const auto& email : state.data.Emails) {
      if (email.EmailItems->AccountName == name) used += email.EmailItems->SizeBytes;
    }
    settings = &state.data.Accounts.emplace_back(entity::AccountItems{name, 0, used, "active"});
  }
  settings->LimitBytes = input->LimitBytes;
  if (!input->State.empty()) settings->State = input->State;
  return jsonReply(*settings);
}

Reply listEmails(State& state, const Args& args) {
  const auto& account = args.params[0];
  if (account != kAllAccounts && !isKnownAccount(state, account)) return noSuchAccount(account);
  auto only = args.queryValue("account_name");
  entity::Emails answer;
  answer.Items.emplace();
  for (const auto& email : state.data.Emails) {
    if (!reachable(email, account)) continue;
    if (only && !only->empty() && email.EmailItems->AccountName != *only) continue;
    answer.Items->push_back(email.EmailItems);
  }
  answer.MaxCount = answer.Items->size();
  return jsonReply(answer);
}

Reply showEmail(State& state, const Args& args) {
  const auto& account = args.params[0];
  const auto& id = args.params[1];
  auto email = findEmail(state, id);
  if (email == state.data.Emails.end() || !reachable(*email, account)) {
    return textReply(404, "no such email: " + id);
  }
  return jsonReply(*email);
}

// The identifiers come from the query and the body together; the operation from either, and the
// two must agree. Nothing changes unless every identifier names an email of the account.
Reply editEmails(State& state, const Args& args) {
  const auto& account = args.params[0];
  entity::EmailInputUpdate input;
  if (!args.body.empty()) {
    auto body = readBody<entity::EmailInputUpdate>(args.body);
    if (!body) return body.error();
    input = std::move(*body);
  }
  std::vector<std::string> ids = args.queryValues("ids");
  for (const auto& id : input.IDs.value_or(std::vector<std::string>{})) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  auto operation = args.queryValue("operation").value_or("");
  if (operation.empty()) {
    operation = input.Operation;
  } else if (!input.Operation.empty() && input.Operation != operation) {
    return textReply(400, "the operation of the query and of the body differ");
  }
  if (operation != "release" && operation != "delete") {
    return textReply(400, "operation must be release or delete");
  }
  if (ids.empty()) return textReply(400, "no email ids given");
  if (account != kAllAccounts && !isKnownAccount(state, account)) return noSuchAccount(account);
  for (const auto& id : ids) {
    auto email = findEmail(state, id);
    if (email == state.data.Emails.end() || !reachable(*email, account)) {
      return textReply(404, "no such email: " + id);
    }
  }

  for (const auto& id : ids) {
    auto email = findEmail(state, id);
    if (auto* settings = findSettings(state, email->EmailItems->AccountName)) {
      settings->UsedBytes -= std::min(settings->UsedBytes, email->EmailItems->SizeBytes);
    }
    state.data.Emails.erase(email);
  }
  return jsonReply(entity::EmailInputUpdate{std::move(ids), std::move(operation)});
}

Reply listWhitelist(State& state, const Args& args) {
  auto* list = findWhitelist(state, args.params[0]);
  if (!list) return textReply(404, "no such path");
  return jsonReply(entity::WhitelistRecipients{true, list->Emails, list->Domains});
}

// Entries already on the list are left as they are; addresses compare without regard to case.
Reply addWhitelist(State& state, const Args& args) {
  const auto& kind = args.params[0];
  auto* list = findWhitelist(state, kind);
  if (!list) return textReply(404, "no such path");
  auto input = readBody<std::vector<std::optional<entity::WhitelistInput>>>(args.body);
  if (!input) return input.error();
  for (const auto& entry : *input) {
    if (!entry) return textReply(400, "null entry in the list");
    if (auto ok = checkWhitelistEntry(entry->Type, entry->Value); !ok) {
      return textReply(400, ok.error().text);
    }
    if (kind == "authuser" && entry->Type == "domain") {
      return textReply(400, "only email entries may be added to the authuser whitelist");
    }
  }
  for (const auto& entry : *input) {
    auto& values = entriesOf(*list, *entry);
    if (std::ranges::none_of(values, [&](const auto& v) { return sameAddress(v, entry->Value); })) {
      values.push_back(entry->Value);
    }
  }
  return jsonReply(Ok{});
}

// Entries not on the list are ignored, so removing twice is harmless.
Reply removeWhitelist(State& state, const Args& args) {
  auto* list = findWhitelist(state, args.params[0]);
  if (!list) return textReply(404, "no such path");
  auto input = readBody<std::vector<std::optional<entity::WhitelistInput>>>(args.body);
  if (!input) return input.error();
  for (const auto& entry : *input) {
    if (!entry) return textReply(400, "null entry in the list");
    if (entry->Type != "email" && entry->Type != "domain") {
      return textReply(400, "type must be \"email\" or \"domain\", not \"" + entry->Type + "\"");
    }
  }
  for (const auto& entry : *input) {
    std::erase_if(entriesOf(*list, *entry),
                  [&](const auto& v) { return sameAddress(v, entry->Value); });
  }
  return jsonReply(Ok{});
}

}  // namespace hv::sandbox
