// The service's endpoints, one function each, and what they share: the decoded request and the
// ways of answering.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/read.hpp"
#include "json/write.hpp"
#include "sandbox/service.hpp"
#include "sandbox/state.hpp"

namespace hv::sandbox {

struct Args {
  std::vector<std::string> params;  // decoded path segments, one per {} of the route
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::string_view body;

  std::optional<std::string> queryValue(std::string_view key) const;
  std::vector<std::string> queryValues(std::string_view key) const;
};

using Handler = Reply (*)(State&, const Args&);

Reply jsonText(std::string body);

template <class T>
Reply jsonReply(const T& record) {
  return jsonText(json::compact(record));
}

// The request body read as one JSON value; a malformed body is answered with 400.
template <class T>
std::expected<T, Reply> readBody(std::string_view body, T record = {}) {
  if (auto read = json::readWhole(body, record); !read) {
    return std::unexpected(textReply(400, "malformed request body: " + read.error().text));
  }
  return record;
}

// Quarantine endpoints.
Reply listAccounts(State& state, const Args& args);
Reply removeSettings(State& state, const Args& args);
Reply editSettings(State& state, const Args& args);
Reply listEmails(State& state, const Args& args);
Reply showEmail(State& state, const Args& args);
Reply editEmails(State& state, const Args& args);
Reply listWhitelist(State& state, const Args& args);
Reply addWhitelist(State& state, const Args& args);
Reply removeWhitelist(State& state, const Args& args);

// Activity Monitor endpoints.
Reply getLimitsDefaults(State& state, const Args& args);
Reply postLimitsDefaults(State& state, const Args& args);
Reply getStats(State& state, const Args& args);
Reply putSenderObjectLimit(State& state, const Args& args);
Reply putSenderObjectWhitelist(State& state, const Args& args);
Reply postRate(State& state, const Args& args);

}  // namespace hv::sandbox
