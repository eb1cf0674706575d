// The stand-in service's whole memory: quarantine settings, quarantined emails, the three
// whitelists, the Activity Monitor's statistics tree and default limits. The same records, with
// their field tables, are the JSON form of a seed file.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "activity_monitor/records.hpp"
#include "entity/accounts.hpp"
#include "entity/emails.hpp"
#include "json/fields.hpp"
#include "util/error.hpp"

namespace hv::sandbox {

namespace am = hv::activity_monitor;

struct WhitelistEntries {
  std::vector<std::string> Emails;
  std::vector<std::string> Domains;
};

constexpr auto jsonFields(json::Type<WhitelistEntries>) {
  using R = WhitelistEntries;
  return std::tuple{json::field("emails", &R::Emails), json::field("domains", &R::Domains)};
}

struct Whitelists {
  WhitelistEntries Sender;
  WhitelistEntries Recipient;
  WhitelistEntries Authuser;
};

constexpr auto jsonFields(json::Type<Whitelists>) {
  using R = Whitelists;
  return std::tuple{json::field("sender", &R::Sender), json::field("recipient", &R::Recipient),
                    json::field("authuser", &R::Authuser)};
}

// The seed file's top-level object. A section left out of the file stays empty; without
// "limits_defaults" the limit mode is 1 and no kind of sender object has a default limit.
struct Seed {
  std::vector<entity::AccountItems> Accounts;
  std::vector<entity::EmailDetail> Emails;
  sandbox::Whitelists Whitelists;
  std::vector<am::AccountSO> Stats;
  am::LimitsDefault LimitsDefaults{.Account = 0,
                                   .Domain = 0,
                                   .LimitMode = am::LimitsDefaultLimitMode{1},
                                   .Script = 0,
                                   .SenderEmail = 0};
};

constexpr auto jsonFields(json::Type<Seed>) {
  using R = Seed;
  return std::tuple{json::field("accounts", &R::Accounts), json::field("emails", &R::Emails),
                    json::field("whitelists", &R::Whitelists), json::field("stats", &R::Stats),
                    json::field("limits_defaults", &R::LimitsDefaults)};
}

// The sender-object kinds, in the order the service lists them; also the path segments.
inline constexpr std::string_view kSoAccount = "account";
inline constexpr std::string_view kSoDomain = "domain";
inline constexpr std::string_view kSoSenderEmail = "sender_email";
inline constexpr std::string_view kSoScript = "script";

struct State {
  Seed data;
  // Sender objects (kind, id) whose limit was set for them alone; the others follow the default
  // limit of their kind when it changes.
  std::set<std::pair<std::string, std::string>> ownLimits;
  // The place of each email in data.Emails by its id: showing one email must not search the
  // whole quarantine. Rebuilt whenever the list changes (indexEmails).
  std::unordered_map<std::string, std::size_t> emailPlaces;
};

// Rebuilds State::emailPlaces from the list of emails.
void indexEmails(State& state);

// Reads and checks a seed: one JSON object as described in the README. The failure names the
// offending entry, the unknown top-level key, or the line and column of a syntax error.
Result<State> loadState(std::string_view seedText);

// A seed file is at most this large.
inline constexpr std::size_t kMaxSeedBytes = 64u << 20;

// loadState on the file's text; failures start with "seed file PATH: ", or say why the file
// cannot be read.
Result<State> loadSeedFile(const std::string& path);

// The sample data the service starts with when no seed file is given.
State sampleState();

// Calls f(kind, object) for every sender object of the tree, accounts first, each followed by its
// domains (each followed by its sender emails) and its scripts.
template <class Tree, class F>
void forEachSenderObject(Tree& stats, F&& f) {
  for (auto& account : stats) {
    f(kSoAccount, account);
    for (auto& domain : account.Domains) {
      f(kSoDomain, domain);
      for (auto& sender : domain.SenderEmails) f(kSoSenderEmail, sender);
    }
    for (auto& script : account.Scripts) f(kSoScript, script);
  }
}

// Why a whitelist entry of this type ("email" or "domain") and value is not acceptable, if it is
// not.
Result<> checkWhitelistEntry(std::string_view type, std::string_view value);

// Why these server default limits are not acceptable, if they are not.
Result<> checkLimitsDefaults(const am::LimitsDefault& defaults);

// The default limit of one kind of sender object.
std::int64_t defaultLimit(const am::LimitsDefault& defaults, std::string_view kind);

}  // namespace hv::sandbox
