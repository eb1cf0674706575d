// Quarantine endpoints: account settings, quarantined emails and the three whitelists.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "entity/whitelist.hpp"
#include "json/text.hpp"
#include "sandbox/handlers.hpp"
#include "util/ascii.hpp"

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
  auto& emails = state.data.Emails;
  // A state put together by hand comes without its index.
  if (state.emailPlaces.size() != emails.size()) indexEmails(state);
  auto found = state.emailPlaces.find(std::string(id));
  if (found == state.emailPlaces.end()) return emails.end();
  return emails.begin() + static_cast<std::ptrdiff_t>(found->second);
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

// Whitelist entries compare without regard to (ASCII) case.
struct CaseBlindHash {
  std::size_t operator()(std::string_view text) const {
    std::size_t hash = 14695981039346656037u;  // FNV-1a
    for (char c : text)
      hash = (hash ^ static_cast<unsigned char>(util::asciiLower(c))) * 1099511628211u;
    return hash;
  }
};

struct CaseBlindEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    return util::equalIgnoringAsciiCase(a, b);
  }
};

using AddressSet = std::unordered_set<std::string_view, CaseBlindHash, CaseBlindEqual>;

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
  // Every id once, in the order first given, with the place of its email once found. Bulk edits
  // carry hundreds of thousands of ids, so every step below is one pass with hash lookups.
  constexpr std::size_t kNowhere = -1;
  std::unordered_map<std::string_view, std::size_t> places;
  places.reserve(args.query.size() + (input.IDs ? input.IDs->size() : 0));
  std::vector<json::Text> ids;
  auto take = [&](std::string_view id) {
    if (places.emplace(id, kNowhere).second) ids.emplace_back(id);
  };
  for (const auto& [name, value] : args.query) {
    if (name == "ids") take(value);
  }
  for (const json::Text& id : input.IDs) take(id);
  auto operation = args.queryValue("operation").value_or("");
  if (operation.empty()) {
    operation = input.Operation.view();
  } else if (!input.Operation.empty() && input.Operation != operation) {
    return textReply(400, "the operation of the query and of the body differ");
  }
  if (operation != "release" && operation != "delete") {
    return textReply(400, "operation must be release or delete");
  }
  if (ids.empty()) return textReply(400, "no email ids given");
  if (account != kAllAccounts && !isKnownAccount(state, account)) return noSuchAccount(account);
  auto& emails = state.data.Emails;
  std::vector<bool> leaving(emails.size());
  for (std::size_t i = 0; i < emails.size(); ++i) {
    if (auto found = places.find(emailId(emails[i])); found != places.end()) {
      found->second = i;
      leaving[i] = true;
    }
  }
  // The first id in the order given that names no email of the account is the one reported.
  for (const auto& id : ids) {
    const std::size_t place = places.find(id)->second;
    if (place == kNowhere || !reachable(emails[place], account)) {
      return textReply(404, "no such email: " + std::string(id));
    }
  }

  std::unordered_map<std::string_view, entity::AccountItems*> settingsOf;
  for (auto& settings : state.data.Accounts) settingsOf.emplace(settings.Name, &settings);
  for (std::size_t i = 0; i < emails.size(); ++i) {
    if (!leaving[i]) continue;
    const auto& summary = *emails[i].EmailItems;
    if (auto settings = settingsOf.find(summary.AccountName); settings != settingsOf.end()) {
      auto& used = settings->second->UsedBytes;
      used -= std::min(used, summary.SizeBytes);
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < emails.size(); ++i) {
    if (leaving[i]) continue;
    if (kept != i) emails[kept] = std::move(emails[i]);
    ++kept;
  }
  emails.erase(emails.begin() + static_cast<std::ptrdiff_t>(kept), emails.end());
  indexEmails(state);
  return jsonReply(entity::EmailInputUpdate{std::move(ids), operation});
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
  // The sets view the strings of the list, which must not move: room for every new entry is
  // made first. New entries are viewed in the request, which outlives the sets.
  const auto newEmails = std::ranges::count(*input, std::string_view("email"),
                                            [](const auto& entry) { return entry->Type.view(); });
  list->Emails.reserve(list->Emails.size() + newEmails);
  list->Domains.reserve(list->Domains.size() + (input->size() - newEmails));
  AddressSet emails(list->Emails.begin(), list->Emails.end(), list->Emails.capacity());
  AddressSet domains(list->Domains.begin(), list->Domains.end(), list->Domains.capacity());
  for (const auto& entry : *input) {
    const bool email = entry->Type == "email";
    if ((email ? emails : domains).insert(entry->Value).second) {
      (email ? list->Emails : list->Domains).emplace_back(entry->Value.view());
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
      return textReply(
          400, "type must be \"email\" or \"domain\", not \"" + std::string(entry->Type) + "\"");
    }
  }
  AddressSet emails, domains;
  for (const auto& entry : *input) {
    (entry->Type == "email" ? emails : domains).insert(entry->Value);
  }
  std::erase_if(list->Emails, [&](const auto& v) { return emails.contains(v); });
  std::erase_if(list->Domains, [&](const auto& v) { return domains.contains(v); });
  return jsonReply(Ok{});
}

}  // namespace hv::sandbox
