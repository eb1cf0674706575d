// Activity Monitor endpoints: the statistics tree, the limits of sender objects and the server's
// default limits.
#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "sandbox/handlers.hpp"

namespace hv::sandbox {

namespace {

constexpr std::array kKinds{kSoAccount, kSoDomain, kSoSenderEmail, kSoScript};

bool isKind(std::string_view kind) {
  return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

template <class Object>
void updateRateLimited(Object& object) {
  object.RateLimited = !object.Whitelisted && object.Limit > 0 && object.Messages > object.Limit;
}

// Applies f to the sender object of this kind and id; false when there is none.
template <class F>
bool withSenderObject(State& state, std::string_view kind, std::string_view id, F&& f) {
  bool found = false;
  forEachSenderObject(state.data.Stats, [&](std::string_view k, auto& object) {
    if (!found && k == kind && object.Id == id) {
      found = true;
      f(object);
    }
  });
  return found;
}

// The kind and id of the path, checked; an unknown one is a bad request, not a missing page.
std::optional<Reply> checkSenderObject(State& state, const Args& args) {
  const auto& id = args.params[0];
  const auto& kind = args.params[1];
  if (!isKind(kind)) {
    return textReply(400,
                     "sender object type must be one of account, domain, sender_email, script");
  }
  if (!withSenderObject(state, kind, id, [](auto&) {})) {
    return textReply(400, "no " + kind + " sender object with id \"" + id + "\"");
  }
  return std::nullopt;
}

std::expected<std::optional<std::int64_t>, Reply> queryInteger(const Args& args,
                                                               std::string_view key) {
  auto text = args.queryValue(key);
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc{} || end != text->data() + text->size()) {
    return std::unexpected(textReply(400, std::string(key) + " must be an integer"));
  }
  return value;
}

// Keeps the sender objects that match the filters given, and the accounts that still hold one.
// Filtering by domain or sender email leaves out the scripts, and by script the domains, unless
// both are asked for.
std::vector<am::AccountSO> filterStats(const std::vector<am::AccountSO>& stats, const Args& args) {
  auto filter = [&](std::string_view key) {
    auto value = args.queryValue(key);
    return value && !value->empty() ? value : std::nullopt;
  };
  auto accountName = filter("account_name");
  auto domain = filter("domain");
  auto senderEmail = filter("sender_email");
  auto scriptName = filter("script_name");
  bool byDomain = domain || senderEmail;

  std::vector<am::AccountSO> result;
  for (auto account : stats) {
    if (accountName && account.Name != *accountName) continue;
    if (byDomain) {
      std::erase_if(account.Domains, [&](am::DomainSO& d) {
        if (domain && d.Name != *domain) return true;
        if (!senderEmail) return false;
        std::erase_if(d.SenderEmails, [&](const auto& s) { return s.Name != *senderEmail; });
        return d.SenderEmails.empty();
      });
      if (account.Domains.empty()) continue;
      if (!scriptName) account.Scripts.clear();
    }
    if (scriptName) {
      std::erase_if(account.Scripts, [&](const auto& s) { return s.Name != *scriptName; });
      if (account.Scripts.empty()) continue;
      if (!byDomain) account.Domains.clear();
    }
    result.push_back(std::move(account));
  }
  return result;
}

std::optional<Reply> sortStats(std::vector<am::AccountSO>& stats, std::string_view orderBy) {
  auto by = [&](auto key) {
    std::stable_sort(stats.begin(), stats.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
  };
  if (orderBy.empty()) return std::nullopt;
  if (orderBy == "name") {
    by([](const am::AccountSO& a) { return a.Name; });
  } else if (orderBy == "messages") {
    by([](const am::AccountSO& a) { return -a.Messages; });
  } else if (orderBy == "quarantined") {
    by([](const am::AccountSO& a) { return -a.Quarantined; });
  } else {
    return textReply(400, "order_by must be name, messages or quarantined");
  }
  return std::nullopt;
}

// The next free numeric id for a sender object seen for the first time.
std::string nextId(State& state) {
  std::int64_t highest = 0;
  forEachSenderObject(state.data.Stats, [&](std::string_view, const auto& object) {
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(object.Id.data(), object.Id.data() + object.Id.size(), id);
    if (ec == std::errc{} && end == object.Id.data() + object.Id.size()) {
      highest = std::max(highest, id);
    }
  });
  return std::to_string(highest + 1);
}

// The object of that name in the list, made with the kind's default limit when there is none.
template <class Object>
Object& findOrAdd(State& state, std::vector<Object>& objects, std::string_view kind,
                  const std::string& name) {
  for (auto& object : objects) {
    if (object.Name == name) return object;
  }
  Object& object = objects.emplace_back();
  object.Id = nextId(state);
  object.Name = name;
  object.Limit = defaultLimit(state.data.LimitsDefaults, kind);
  return object;
}

struct RateAnswer {
  bool RateLimited = false;
};

constexpr auto jsonFields(json::Type<RateAnswer>) {
  return std::tuple{json::field("rateLimited", &RateAnswer::RateLimited)};
}

}  // namespace

Reply getLimitsDefaults(State& state, const Args&) {
  return jsonReply(state.data.LimitsDefaults);
}

// Sender objects without a limit of their own follow the new defaults.
Reply postLimitsDefaults(State& state, const Args& args) {
  auto input = readBody<am::LimitsDefault>(args.body);
  if (!input) return input.error();
  if (auto ok = checkLimitsDefaults(*input); !ok) return textReply(400, ok.error().text);
  state.data.LimitsDefaults = *input;
  forEachSenderObject(state.data.Stats, [&](std::string_view kind, auto& object) {
    if (state.ownLimits.contains({std::string(kind), object.Id})) return;
    object.Limit = defaultLimit(*input, kind);
    updateRateLimited(object);
  });
  return jsonReply(state.data.LimitsDefaults);
}

// The service keeps no history, so "since" is checked but every count is returned; "limit" and
// "offset" page through the accounts.
Reply getStats(State& state, const Args& args) {
  auto since = queryInteger(args, "since");
  auto limit = queryInteger(args, "limit");
  auto offset = queryInteger(args, "offset");
  for (const auto* value : {&since, &limit, &offset}) {
    if (!*value) return value->error();
  }
  if (limit->value_or(0) < 0 || offset->value_or(0) < 0) {
    return textReply(400, "limit and offset must not be negative");
  }
  // Unfiltered and unsorted, a page is copied straight from the state: a client reading a large
  // fleet page by page would otherwise have every account copied for each page.
  const bool whole = std::ranges::none_of(
      std::array{"account_name", "domain", "sender_email", "script_name", "order_by"},
      [&](const char* key) { return !args.queryValue(key).value_or("").empty(); });
  if (whole) {
    const auto& all = state.data.Stats;
    auto first = std::min<std::size_t>(offset->value_or(0), all.size());
    auto count = std::min<std::size_t>(limit->value_or(all.size()), all.size() - first);
    return jsonReply(std::vector<am::AccountSO>(all.begin() + first, all.begin() + first + count));
  }
  auto stats = filterStats(state.data.Stats, args);
  if (auto bad = sortStats(stats, args.queryValue("order_by").value_or(""))) return *bad;

  auto first = std::min<std::size_t>(offset->value_or(0), stats.size());
  auto count = std::min<std::size_t>(limit->value_or(stats.size()), stats.size() - first);
  std::vector<am::AccountSO> page(std::make_move_iterator(stats.begin() + first),
                                  std::make_move_iterator(stats.begin() + first + count));
  return jsonReply(page);
}

// A limit of -1 gives the object back to the default limit of its kind.
Reply putSenderObjectLimit(State& state, const Args& args) {
  if (auto bad = checkSenderObject(state, args)) return *bad;
  auto input = readBody<am::SOLimit>(args.body);
  if (!input) return input.error();
  if (input->Limit < -1) return textReply(400, "limit must be -1 (default), 0 (none) or positive");

  const auto& id = args.params[0];
  const auto& kind = args.params[1];
  am::SOLimit stored;
  withSenderObject(state, kind, id, [&](auto& object) {
    if (input->Limit == -1) {
      object.Limit = defaultLimit(state.data.LimitsDefaults, kind);
      state.ownLimits.erase({kind, id});
    } else {
      object.Limit = input->Limit;
      state.ownLimits.emplace(kind, id);
    }
    updateRateLimited(object);
    stored.Limit = object.Limit;
  });
  return jsonReply(stored);
}

// Without "whitelisted" the object is whitelisted.
Reply putSenderObjectWhitelist(State& state, const Args& args) {
  if (auto bad = checkSenderObject(state, args)) return *bad;
  auto input = readBody<am::SOWhitelisted>(args.body);
  if (!input) return input.error();
  am::SOWhitelisted stored;
  withSenderObject(state, args.params[1], args.params[0], [&](auto& object) {
    object.Whitelisted = input->Whitelisted.value_or(true);
    updateRateLimited(object);
    stored = {object.Name, object.Whitelisted};
  });
  return jsonReply(stored);
}

// Counts one message against its account and, when named, its domain (or the domain of the
// envelope sender), sender email and script; objects seen for the first time are added. The
// answer says whether any of them is now over its limit.
Reply postRate(State& state, const Args& args) {
  auto input = readBody<am::RateSOReq>(args.body);
  if (!input) return input.error();
  if (input->AccountName.empty()) return textReply(400, "account_name must not be empty");
  if (input->RcptCount < 0) return textReply(400, "rcpt_count must not be negative");
  std::int64_t count =
      static_cast<std::int64_t>(state.data.LimitsDefaults.LimitMode) == 2 ? input->RcptCount : 1;

  auto& account = findOrAdd(state, state.data.Stats, kSoAccount, input->AccountName);
  auto domainName = input->DomainName;
  if (!domainName && input->MailFrom) {
    auto at = input->MailFrom->rfind('@');
    if (at != std::string::npos && at + 1 < input->MailFrom->size()) {
      domainName = input->MailFrom->substr(at + 1);
    }
  }
  bool limited = false;
  auto countMessage = [&](auto& object) {
    // A count that reaches the largest number stays there rather than wrap.
    object.Messages = count > std::numeric_limits<std::int64_t>::max() - object.Messages
                          ? std::numeric_limits<std::int64_t>::max()
                          : object.Messages + count;
    updateRateLimited(object);
    limited = limited || object.RateLimited;
  };
  if (domainName) {
    auto& domain = findOrAdd(state, account.Domains, kSoDomain, *domainName);
    domain.AccountId = account.Id;
    if (input->MailFrom) {
      auto& sender = findOrAdd(state, domain.SenderEmails, kSoSenderEmail, *input->MailFrom);
      sender.AccountId = account.Id;
      sender.DomainId = domain.Id;
      countMessage(sender);
    }
    countMessage(domain);
  }
  if (input->ScriptName) {
    auto& script = findOrAdd(state, account.Scripts, kSoScript, *input->ScriptName);
    script.AccountId = account.Id;
    countMessage(script);
  }
  countMessage(account);
  return jsonReply(RateAnswer{limited});
}

}  // namespace hv::sandbox
