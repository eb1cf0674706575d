// The stand-in quarantine service without its transport: one request in, one answer out.
#include "sandbox/service.hpp"

#include <array>
#include <boost/url/parse.hpp>

#include "sandbox/handlers.hpp"

namespace hv::sandbox {

namespace {

// Answers one request by splitting its target into decoded path segments, stripping the base path
// and walking a fixed route table. The first route whose pattern and method both fit has its
// handler run on the service's state, with the captured segments, query and body in Args. When
// only the path fits, the methods gathered on the way make a 405; otherwise the answer is a 404.
// Handlers read the query through the two lookups at the end.
struct Route {
  std::string_view method;
  std::string_view pattern;  // path below the base path; "{}" matches any one segment
  Handler handler;
};

constexpr std::array kRoutes{
    Route{"GET", "accounts", listAccounts},
    Route{"PUT", "accounts/{}/settings", editSettings},
    Route{"DELETE", "accounts/{}/settings", removeSettings},
    Route{"GET", "accounts/{}/emails", listEmails},
    Route{"PUT", "accounts/{}/emails", editEmails},
    Route{"GET", "accounts/{}/emails/{}", showEmail},
    Route{"GET", "whitelist/{}", listWhitelist},
    Route{"POST", "whitelist/{}/add", addWhitelist},
    Route{"POST", "whitelist/{}/remove", removeWhitelist},
    Route{"GET", "so/limits/defaults", getLimitsDefaults},
    Route{"POST", "so/limits/defaults", postLimitsDefaults},
    Route{"GET", "so/stats", getStats},
    Route{"PUT", "so/{}/{}/limit", putSenderObjectLimit},
    Route{"PUT", "so/{}/{}/whitelist", putSenderObjectWhitelist},
    Route{"POST", "rate", postRate},
};

// Matches the segments against the pattern; the segments that "{}" stands for go to params.
bool matches(std::string_view pattern, const std::vector<std::string>& segments,
             std::vector<std::string>& params) {
  // Params is shared by successive attempts, so captures left by a route that failed halfway must
  // go first.
  params.clear();
  std::size_t i = 0;
  while (true) {
    auto slash = pattern.find('/');
    auto piece = pattern.substr(0, slash);
    // The path ran out before the pattern: "accounts" alone does not match "accounts/{}/emails".
    if (i == segments.size()) return false;
    if (piece == "{}") {
      params.push_back(segments[i]);
    } else if (piece != segments[i]) {
      return false;
    }
    ++i;
    // The pattern ran out, so the path must end here too; "accounts/a/emails/7" fails the pattern
    // "accounts/{}/emails".
    if (slash == std::string_view::npos) return i == segments.size();
    pattern.remove_prefix(slash + 1);
  }
}

}  // namespace

Reply Service::handle(const Call& call) {
  auto url = boost::urls::parse_origin_form(call.target);
  if (!url) return textReply(400, "malformed request target");

  std::vector<std::string> segments;
  // Segments come out percent-decoded after the split, so "a%2Fb" stays one segment, "a/b", and
  // can stand for one "{}".
  for (auto segment : url->segments()) segments.push_back(segment);
  static const std::vector<std::string> kBase{"quarantine", "api", "v1"};
  if (segments.size() < kBase.size() || !std::equal(kBase.begin(), kBase.end(), segments.begin())) {
    return textReply(404, "no such path");
  }
  segments.erase(segments.begin(), segments.begin() + kBase.size());

  Args args;
  args.body = call.body;
  for (auto param : url->params()) args.query.emplace_back(param.key, param.value);

  std::string allow;
  for (const auto& route : kRoutes) {
    if (!matches(route.pattern, segments, args.params)) continue;
    // A wrong method doesn't end the search, since another route may have the same pattern.
    if (route.method == call.method) return route.handler(state_, args);
    // A substring search is enough because no method in the table is part of another. PATCH on
    // "accounts/a/emails" collects "GET, PUT".
    if (allow.find(route.method) == std::string::npos) {
      if (!allow.empty()) allow += ", ";
      allow += route.method;
    }
  }
  if (allow.empty()) return textReply(404, "no such path");
  Reply reply = textReply(405, "method not allowed; use " + allow);
  reply.allow = std::move(allow);
  return reply;
}

Reply textReply(unsigned status, std::string text) {
  return Reply{status, "text/plain; charset=utf-8", std::move(text), {}};
}

Reply jsonText(std::string body) {
  return Reply{200, "application/json", std::move(body), {}};
}

// A repeated key yields its first value; nullopt means the key is absent, unlike a key with an
// empty value.
std::optional<std::string> Args::queryValue(std::string_view key) const {
  for (const auto& [name, value] : query) {
    if (name == key) return value;
  }
  return std::nullopt;
}

std::vector<std::string> Args::queryValues(std::string_view key) const {
  std::vector<std::string> values;
  for (const auto& [name, value] : query) {
    if (name == key) values.push_back(value);
  }
  return values;
}

}  // namespace hv::sandbox
