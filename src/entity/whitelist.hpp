// Whitelist records: one entry to add or delete, and the listing of one whitelist.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/fields.hpp"
#include "json/text.hpp"

namespace hv::entity {

// Read from a possibly very large input, with its texts in an arena (json/read.hpp).
struct WhitelistInput {
  json::Text Type;
  json::Text Value;
};

constexpr auto jsonFields(json::Type<WhitelistInput>) {
  using R = WhitelistInput;
  return std::tuple{json::field("type", &R::Type), json::field("value", &R::Value)};
}

struct WhitelistRecipients {
  bool Success = false;
  std::optional<std::vector<std::string>> Emails;
  std::optional<std::vector<std::string>> Domains;
};

constexpr auto jsonFields(json::Type<WhitelistRecipients>) {
  using R = WhitelistRecipients;
  return std::tuple{json::field("success", &R::Success), json::field("emails", &R::Emails),
                    json::field("domains", &R::Domains)};
}

}  // namespace hv::entity
