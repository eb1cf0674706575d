// The stand-in service's in-memory state and the changes requests make to it.
#include "sandbox/state.hpp"

#include <algorithm>
#include <array>
#include <boost/json/parser.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "json/read.hpp"

namespace hv::sandbox {

// Turns seed text into a checked State and supplies the rules that values in it must meet.
// loadState first checks syntax and top-level keys, then reads the text into typed data, runs the
// checks per section, and only then derives the set of own limits and the email index. The derived
// parts rely on the checks having passed. Failures travel back as a Result whose text says where
// the problem lies, except for the built-in sample, where a failure ends the process.
extern const std::string_view kSampleSeed;  // sample-seed.json, embedded at build time

namespace {

// The error text in checkSeedShape spells these names out again, so a new section has to be added
// in both places.
constexpr std::array<std::string_view, 5> kSections = {"accounts", "emails", "whitelists", "stats",
                                                       "limits_defaults"};

// A syntax error names its line and column (both from 1, the column in bytes); a top-level key
// that names no section is refused rather than ignored, since it is most likely a typo.
Result<> checkSeedShape(std::string_view text) {
  boost::json::parser parser;
  boost::system::error_code error;
  const std::size_t used = parser.write(text.data(), text.size(), error);
  if (error) {
    const std::string_view before = text.substr(0, std::min(used, text.size()));
    const std::size_t lineStart = before.rfind('\n') + 1;  // 0 when there is none
    const auto line = std::count(before.begin(), before.end(), '\n') + 1;
    return fail("line " + std::to_string(line) + ", column " +
                std::to_string(before.size() - lineStart + 1) + ": " + error.message());
  }
  const boost::json::value seed = parser.release();
  if (!seed.is_object()) return fail("a seed is one JSON object");
  for (const auto& entry : seed.get_object()) {
    const std::string_view key(entry.key().data(), entry.key().size());
    if (std::find(kSections.begin(), kSections.end(), key) == kSections.end()) {
      return fail("unknown top-level key \"" + std::string(key) +
                  "\"; the sections are accounts, emails, whitelists, stats and "
                  "limits_defaults");
    }
  }
  return {};
}

// Control characters count as blank too. The unsigned type matters: where char is signed, bytes of
// UTF-8 letters would be negative and pass for blanks.
bool hasBlank(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= ' ') return true;
  }
  return false;
}

// Puts a place in front of an error from a check that doesn't name one itself; success passes
// through unchanged.
Result<> within(std::string_view where, Result<> check) {
  if (!check) return failWrap(where, check.error());
  return {};
}

// Stops at the first bad account and names it by its index, counted from 0. Names are compared
// exactly, so "A" and "a" are two accounts.
Result<> checkAccounts(const std::vector<entity::AccountItems>& accounts) {
  std::unordered_set<std::string> names;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const auto& account = accounts[i];
    std::string where = "accounts[" + std::to_string(i) + "]: ";
    if (account.Name.empty()) return fail(where + "empty name");
    if (!names.insert(account.Name).second) return fail(where + "duplicate name " + account.Name);
    if (account.State != "active" && account.State != "blocked") {
      return fail(where + "state must be active or blocked");
    }
  }
  return {};
}

// Guarantees that each email has a summary with a unique, non-empty id; indexEmails dereferences
// the summary without looking again.
Result<> checkEmails(const std::vector<entity::EmailDetail>& emails) {
  std::unordered_set<std::string> ids;
  for (std::size_t i = 0; i < emails.size(); ++i) {
    const auto& summary = emails[i].EmailItems;
    std::string where = "emails[" + std::to_string(i) + "]: ";
    if (!summary || summary->EmailID.empty()) return fail(where + "no email_id");
    if (!ids.insert(std::string(summary->EmailID)).second) {
      return fail(where + "duplicate email_id " + std::string(summary->EmailID));
    }
    if (summary->AccountName.empty()) return fail(where + "no account_name");
  }
  return {};
}

Result<> checkWhitelist(std::string_view name, const WhitelistEntries& entries) {
  // The pairs hold pointers, so neither list is copied, and the type string doubles as the
  // argument that selects the rule.
  for (const auto& [type, values] :
       {std::pair{"email", &entries.Emails}, std::pair{"domain", &entries.Domains}}) {
    for (const auto& value : *values) {
      if (auto ok = checkWhitelistEntry(type, value); !ok) {
        return failWrap("whitelists." + std::string(name) + ": ", ok.error());
      }
    }
  }
  if (name == "authuser" && !entries.Domains.empty()) {
    return fail("whitelists.authuser: only email entries are allowed");
  }
  return {};
}

// Ids are unique within a kind; the owner ids of domains, scripts and sender emails follow from
// their place in the tree and are filled in when left out.
Result<> checkStats(std::vector<am::AccountSO>& stats) {
  auto setOwner = [](std::string& field, const std::string& owner, std::string_view what,
                     const std::string& id) -> Result<> {
    // An omitted owner id is filled in and then passes the comparison below; one that was given
    // must equal the parent's id. This changes the seed data, hence the non-const parameter of
    // checkStats.
    if (field.empty()) field = owner;
    if (field != owner) return fail(std::string(what) + " of " + id + " is not its owner's id");
    return {};
  };
  for (auto& account : stats) {
    for (auto& domain : account.Domains) {
      if (auto ok = setOwner(domain.AccountId, account.Id, "account_id", domain.Id); !ok) return ok;
      for (auto& sender : domain.SenderEmails) {
        if (auto ok = setOwner(sender.AccountId, account.Id, "account_id", sender.Id); !ok) {
          return ok;
        }
        if (auto ok = setOwner(sender.DomainId, domain.Id, "domain_id", sender.Id); !ok) return ok;
      }
    }
    for (auto& script : account.Scripts) {
      if (auto ok = setOwner(script.AccountId, account.Id, "account_id", script.Id); !ok) return ok;
    }
  }
  // The kind is part of the key, so an account and a domain may share the id "1", while two
  // domains may not.
  std::set<std::pair<std::string, std::string>> seen;
  Result<> status;
  forEachSenderObject(stats, [&](std::string_view kind, const auto& object) {
    // The callback can't end the walk, so it does nothing after the first failure, which keeps
    // that error from being overwritten.
    if (!status) return;
    if (object.Id.empty()) {
      status = fail("a sender object of kind " + std::string(kind) + " has no id");
    } else if (!seen.emplace(kind, object.Id).second) {
      status = fail("duplicate " + std::string(kind) + " id " + object.Id);
    }
  });
  return status;
}

}  // namespace

Result<> checkWhitelistEntry(std::string_view type, std::string_view value) {
  if (type == "email") {
    auto at = value.find('@');
    // Exactly one '@' with text on both sides: "a@b" passes, while "@b", "a@", "a@b@c" and the
    // empty string fail. The npos test comes before the arithmetic on the position.
    if (at == 0 || at == std::string_view::npos || at + 1 == value.size() ||
        value.find('@', at + 1) != std::string_view::npos || hasBlank(value)) {
      return fail("invalid email address \"" + std::string(value) + "\"");
    }
    return {};
  }
  if (type == "domain") {
    if (value.empty() || value.find('@') != std::string_view::npos || hasBlank(value)) {
      return fail("invalid domain \"" + std::string(value) + "\"");
    }
    return {};
  }
  return fail("type must be \"email\" or \"domain\", not \"" + std::string(type) + "\"");
}

Result<> checkLimitsDefaults(const am::LimitsDefault& defaults) {
  auto mode = static_cast<std::int64_t>(defaults.LimitMode);
  if (mode != 1 && mode != 2) return fail("limit_mode must be 1 or 2");
  if (defaults.Account < 0 || defaults.Domain < 0 || defaults.Script < 0 ||
      defaults.SenderEmail < 0) {
    return fail("default limits must be 0 (none) or positive");
  }
  return {};
}

// Any kind other than the first three gets the sender email default, so an unknown kind is not
// reported here.
std::int64_t defaultLimit(const am::LimitsDefault& defaults, std::string_view kind) {
  if (kind == kSoAccount) return defaults.Account;
  if (kind == kSoDomain) return defaults.Domain;
  if (kind == kSoScript) return defaults.Script;
  return defaults.SenderEmail;
}

// Maps an email id to its position in Emails, so it must run again after emails are removed or
// reordered. It needs what checkEmails ensures: a summary on each email, and unique ids, as
// emplace would keep only the first of two equal ones.
void indexEmails(State& state) {
  state.emailPlaces.clear();
  state.emailPlaces.reserve(state.data.Emails.size());
  for (std::size_t i = 0; i < state.data.Emails.size(); ++i) {
    state.emailPlaces.emplace(std::string(state.data.Emails[i].EmailItems->EmailID), i);
  }
}

Result<State> loadState(std::string_view seedText) {
  if (auto shape = checkSeedShape(seedText); !shape) return std::unexpected(shape.error());
  State state;
  if (auto read = json::readWhole(seedText, state.data); !read) return failWrap("", read.error());
  Seed& data = state.data;
  // The braced list runs all the checks, in the order written, before the loop looks at any
  // result. So each check must cope with data another one rejects, and the first failure in the
  // list is the one returned.
  for (auto check : {checkAccounts(data.Accounts), checkEmails(data.Emails),
                     checkWhitelist("sender", data.Whitelists.Sender),
                     checkWhitelist("recipient", data.Whitelists.Recipient),
                     checkWhitelist("authuser", data.Whitelists.Authuser), checkStats(data.Stats),
                     within("limits_defaults: ", checkLimitsDefaults(data.LimitsDefaults))}) {
    if (!check) return std::unexpected(check.error());
  }
  // Records the objects whose limit differs from the default of their kind. With a domain default
  // of 100, a domain at 50 is recorded and one at 100 is not, even if the seed spelled it out.
  forEachSenderObject(data.Stats, [&](std::string_view kind, const auto& object) {
    if (object.Limit != defaultLimit(data.LimitsDefaults, kind)) {
      state.ownLimits.emplace(kind, object.Id);
    }
  });
  indexEmails(state);
  return state;
}

// The sample goes through the same checks as any other seed. There is nothing to fall back on if
// it fails, so the process prints the reason and aborts.
State sampleState() {
  auto state = loadState(kSampleSeed);
  if (!state) {
    std::fprintf(stderr, "hv-sandbox: the built-in sample data is broken: %s\n",
                 state.error().text.c_str());
    std::abort();
  }
  // Dereferencing alone would copy the whole state out of the Result; the move avoids that.
  return std::move(*state);
}

}  // namespace hv::sandbox
