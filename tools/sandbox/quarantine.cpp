// Quarantine endpoints: account settings, quarantined emails and the three whitelists.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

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

// Whitelist entries compare without regard to (ASCII) case: they are kept by this key.
std::string addressKey(std::string_view address) {
  std::string key(address);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return key;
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
  // Every id once, in the order first given. Bulk edits carry hundreds of thousands of ids, so
  // every step below is one pass with hash lookups.
  std::vector<std::string> ids;
  {
    std::unordered_set<std::string_view> seen;
    auto take = [&](const std::string& id) {
      if (seen.insert(id).second) ids.push_back(id);
    };
    for (const auto& [name, value] : args.query) {
      if (name == "ids") take(value);
    }
    if (input.IDs) {
      for (const auto& id : *input.IDs) take(id);
    }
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
  std::unordered_map<std::string_view, const entity::EmailDetail*> named;
  named.reserve(ids.size());
  for (const auto& id : ids) named.emplace(id, nullptr);
  for (const auto& email : state.data.Emails) {
    if (auto found = named.find(emailId(email)); found != named.end()) found->second = &email;
  }
  for (const auto& id : ids) {
    const auto* email = named.at(id);
    if (!email || !reachable(*email, account)) return textReply(404, "no such email: " + id);
  }

  std::unordered_map<std::string_view, entity::AccountItems*> settingsOf;
  for (auto& settings : state.data.Accounts) settingsOf.emplace(settings.Name, &settings);
  std::erase_if(state.data.Emails, [&](const entity::EmailDetail& email) {
    if (!named.contains(emailId(email))) return false;
    const auto& summary = *email.EmailItems;
    if (auto settings = settingsOf.find(summary.AccountName); settings != settingsOf.end()) {
      auto& used = settings->second->UsedBytes;
      used -= std::min(used, summary.SizeBytes);
    }
    return true;
  });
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
  std::unordered_set<std::string> emails, domains;
  for (const auto& value : list->Emails) emails.insert(addressKey(value));
  for (const auto& value : list->Domains) domains.insert(addressKey(value));
  for (const auto& entry : *input) {
    auto& keys = entry->Type == "email" ? emails : domains;
    if (keys.insert(addressKey(entry->Value)).second) {
      entriesOf(*list, *entry).push_back(entry->Value);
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
  std::unordered_set<std::string> emails, domains;
  for (const auto& entry : *input) {
    (entry->Type == "email" ? emails : domains).insert(addressKey(entry->Value));
  }
  std::erase_if(list->Emails, [&](const auto& v) { return emails.contains(addressKey(v)); });
  std::erase_if(list->Domains, [&](const auto& v) { return domains.contains(addressKey(v)); });
  return jsonReply(Ok{});
}

}  // namespace hv::sandbox
