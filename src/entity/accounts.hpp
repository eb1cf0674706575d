// Quarantine records of accounts: their quarantine settings and usage, and the list of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/fields.hpp"

namespace hv::entity {

struct AccountItems {
  std::string Name;
  // The reader refuses a number written with a minus sign here, even -0.
  std::uint64_t LimitBytes = 0;
  std::uint64_t UsedBytes = 0;
  std::string State;
};

constexpr auto jsonFields(json::Type<AccountItems>) {
  using R = AccountItems;
  // A key is matched exactly first, then ignoring ASCII case.
  return std::tuple{json::field("name", &R::Name), json::field("limit_bytes", &R::LimitBytes),
                    json::field("used_bytes", &R::UsedBytes), json::field("state", &R::State)};
}

struct Accounts {
  // A null or missing list leaves this empty, while [] gives a present list with no elements. A
  // null element becomes an empty optional, so test both levels before use.
  std::optional<std::vector<std::optional<AccountItems>>> Items;
  std::uint64_t MaxCount = 0;
};

constexpr auto jsonFields(json::Type<Accounts>) {
  using R = Accounts;
  return std::tuple{json::field("items", &R::Items), json::field("max_count", &R::MaxCount)};
}

}  // namespace hv::entity
