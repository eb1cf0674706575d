// Records of the Activity Monitor API: request bodies, the query parameters of the statistics
// request, the statistics tree and the server default limits, each with its JSON field table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/fields.hpp"

namespace hv::activity_monitor {

// 1: limit by sender; 2: limit by the number of recipients. Any integer is accepted when read.
enum class LimitsDefaultLimitMode : std::int64_t {};

struct LimitsDefault {
  std::int64_t Account = 0;
  std::int64_t Domain = 0;
  LimitsDefaultLimitMode LimitMode{};
  std::int64_t Script = 0;
  std::int64_t SenderEmail = 0;
};

constexpr auto jsonFields(json::Type<LimitsDefault>) {
  using R = LimitsDefault;
  return std::tuple{json::field("account", &R::Account), json::field("domain", &R::Domain),
                    json::field("limit_mode", &R::LimitMode), json::field("script", &R::Script),
                    json::field("sender_email", &R::SenderEmail)};
}

struct SOLimit {
  std::int64_t Limit = 0;  // 0: unlimited
};

constexpr auto jsonFields(json::Type<SOLimit>) {
  return std::tuple{json::field("limit", &SOLimit::Limit)};
}

struct SOWhitelisted {
  std::string Name;
  std::optional<bool> Whitelisted;
};

constexpr auto jsonFields(json::Type<SOWhitelisted>) {
  using R = SOWhitelisted;
  return std::tuple{json::field("name", &R::Name), json::field("whitelisted", &R::Whitelisted)};
}

struct RateSOReq {
  std::string AccountName;
  std::optional<std::string> AuthName;
  std::optional<std::string> DomainName;
  std::optional<bool> Forwarded;
  std::optional<std::string> MailFrom;
  std::int64_t RcptCount = 0;
  std::optional<std::string> ScriptName;
};

constexpr auto jsonFields(json::Type<RateSOReq>) {
  using R = RateSOReq;
  return std::tuple{
      json::field("account_name", &R::AccountName), json::field("auth_name", &R::AuthName),
      json::field("domain_name", &R::DomainName),   json::field("forwarded", &R::Forwarded),
      json::field("mail_from", &R::MailFrom),       json::field("rcpt_count", &R::RcptCount),
      json::field("script_name", &R::ScriptName)};
}

// The statistics tree: accounts hold domains and scripts, domains hold sender emails. Only read.
// The four kinds share the fields of SenderObject; each table puts them, and the kind's own
// fields, in the alphabetical order of their keys.
struct SenderObject {
  bool Exclusion = false;
  std::string Id;
  std::int64_t Limit = 0;
  std::int64_t Messages = 0;
  std::string Name;
  std::int64_t Quarantined = 0;
  bool RateLimited = false;
  bool Whitelisted = false;
};

// The shared keys from "exclusion" to "rateLimited"; "whitelisted" sorts after each kind's own.
template <class R>
constexpr auto senderObjectFields() {
  return std::tuple{json::inherited<R>("exclusion", &R::Exclusion),
                    json::inherited<R>("id", &R::Id),
                    json::inherited<R>("limit", &R::Limit),
                    json::inherited<R>("messages", &R::Messages),
                    json::inherited<R>("name", &R::Name),
                    json::inherited<R>("quarantined", &R::Quarantined),
                    json::inherited<R>("rateLimited", &R::RateLimited)};
}

template <class R>
constexpr auto whitelistedField() {
  return std::tuple{json::inherited<R>("whitelisted", &R::Whitelisted)};
}

struct SenderEmailSO : SenderObject {
  std::string AccountId;
  std::string DomainId;
};

constexpr auto jsonFields(json::Type<SenderEmailSO>) {
  using R = SenderEmailSO;
  return std::tuple_cat(
      std::tuple{json::field("account_id", &R::AccountId), json::field("domain_id", &R::DomainId)},
      senderObjectFields<R>(), whitelistedField<R>());
}

struct DomainSO : SenderObject {
  std::string AccountId;
  std::vector<SenderEmailSO> SenderEmails;
};

constexpr auto jsonFields(json::Type<DomainSO>) {
  using R = DomainSO;
  return std::tuple_cat(
      std::tuple{json::field("account_id", &R::AccountId)}, senderObjectFields<R>(),
      std::tuple{json::field("sender_emails", &R::SenderEmails)}, whitelistedField<R>());
}

struct ScriptSO : SenderObject {
  std::string AccountId;
};

constexpr auto jsonFields(json::Type<ScriptSO>) {
  using R = ScriptSO;
  return std::tuple_cat(std::tuple{json::field("account_id", &R::AccountId)},
                        senderObjectFields<R>(), whitelistedField<R>());
}

struct AccountSO : SenderObject {
  std::vector<DomainSO> Domains;
  std::vector<ScriptSO> Scripts;
};

constexpr auto jsonFields(json::Type<AccountSO>) {
  using R = AccountSO;
  return std::tuple_cat(std::tuple{json::field("domains", &R::Domains)}, senderObjectFields<R>(),
                        std::tuple{json::field("scripts", &R::Scripts)}, whitelistedField<R>());
}

// Sort order of the statistics; the accepted values belong to the service.
using GetSoStatsParamsOrderBy = std::string;

// Query parameters of the statistics request; an absent field sends nothing. Declared in the
// order the parameters are rendered, which is not the order they appear in the URL.
struct GetSoStatsParams {
  std::optional<std::string> Since;  // Unix time in seconds, as decimal text
  std::optional<std::string> AccountName;
  std::optional<std::string> SenderEmail;
  std::optional<std::string> Domain;
  std::optional<std::string> ScriptName;
  std::optional<GetSoStatsParamsOrderBy> OrderBy;
  std::optional<std::int64_t> Limit;  // counts accounts only
  std::optional<std::int64_t> Offset;
};

constexpr auto jsonFields(json::Type<GetSoStatsParams>) {
  using R = GetSoStatsParams;
  return std::tuple{json::field("since", &R::Since),
                    json::field("account_name", &R::AccountName),
                    json::field("sender_email", &R::SenderEmail),
                    json::field("domain", &R::Domain),
                    json::field("script_name", &R::ScriptName),
                    json::field("order_by", &R::OrderBy),
                    json::field("limit", &R::Limit),
                    json::field("offset", &R::Offset)};
}

}  // namespace hv::activity_monitor
