#include "cmd/bulk.hpp"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "cmd/answer.hpp"
#include "cmd/common.hpp"
#include "cmd/edit.hpp"
#include "entity/emails.hpp"
#include "json/text.hpp"
#include "json/write.hpp"
#include "net/url.hpp"
#include "term/progress.hpp"
#include "util/out_of_memory.hpp"

namespace hv::cmd {

namespace {

std::string counted(std::size_t n, std::string_view one) {
  return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

std::string joined(std::span<const std::string> ids) {
  std::string text;
  for (const auto& id : ids) {
    if (!text.empty()) text += ", ";
    text += id;
  }
  return text;
}

// The body and query `emails edit` would send for this input.
Result<net::Request> editRequest(cli::Command& cmd, const BulkAction& action,
                                 const std::string& account, std::span<const std::string> ids) {
  std::string input = R"({"ids":[)";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) input += ',';
    json::appendString(input, ids[i]);
  }
  input += R"(],"operation":)";
  json::appendString(input, action.operation);
  input += '}';
  auto url = net::buildUrl({"/accounts/", net::Segment{account}, "/emails"});
  if (!url) return failWrap("emails edit request build: ", url.error());
  auto body = emailsEditRequest(input, &*url);
  if (!body) return failWrap("emails edit template unmarshal input: ", body.error());
  return makeRequest("PUT", std::move(*url), runContext(cmd), std::move(*body));
}

// The ids of the account's quarantine, from one listing: the request `emails list -a ACCOUNT`
// sends, the one form of listing the service is known to answer.
Result<std::unordered_set<std::string>> idsInQuarantine(cli::Command& cmd,
                                                        const std::string& account) {
  net::Query query;
  query.add("account_name", account);
  auto url = net::buildUrl({"/accounts/root/emails"}, query);
  if (!url) return failWrap("email list request build: ", url.error());
  auto answer = sendExpectingOk(cmd, makeRequest("GET", std::move(*url), runContext(cmd)),
                                "email list request send: ");
  if (!answer) return std::unexpected(answer.error());
  json::Arena arena;
  entity::Emails emails;
  if (auto decoded = decodeBody(**answer, emails, arena); !decoded) {
    return failWrap("email list response body decode: ", decoded.error());
  }
  std::unordered_set<std::string> present;
  if (emails.Items) {
    present.reserve(emails.Items->size());
    for (const auto& item : *emails.Items) {
      if (item) present.emplace(item->EmailID.view());
    }
  }
  return present;
}

// The progress row on standard error, drawn after what standard output holds.
struct Progress {
  cli::Command& cmd;
  term::ProgressRow row;

  Progress(cli::Command& c, const BulkAction& action, const std::string& account, std::size_t total)
      : cmd(c), row(c.err(), action.progressive, account, total) {}
  void update(std::size_t done) { row.update(cmd.out(), done); }
  void clear() { row.clear(cmd.out()); }
};

}  // namespace

BulkFlags& bulkFlags() {
  static BulkFlags flags;
  return flags;
}

std::vector<std::string> idsOfLines(std::string_view text) {
  std::vector<std::string> ids;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    ids.emplace_back(line);
  }
  return ids;
}

void keepFirstOfEach(std::vector<std::string>& ids) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(ids.size());
  std::vector<std::string> kept;
  kept.reserve(ids.size());
  for (auto& id : ids) {
    if (seen.insert(id).second) kept.push_back(id);
  }
  ids = std::move(kept);
}

Result<> actInBatches(cli::Command& cmd, const BulkAction& action, const std::string& account,
                      const std::vector<std::string>& ids, std::size_t batchSize) {
  std::size_t acted = 0;
  std::size_t requests = 0;
  Progress progress{cmd, action, account, ids.size()};
  // What was done, then which ids were not: the batch that failed and all after it. A batch whose
  // request may have reached the service before the exchange failed (cut, timed out, interrupted)
  // may have been acted on: its ids are named as not known, not as not acted on.
  auto stop = [&](std::span<const std::string> unknown, std::span<const std::string> notActedOn,
                  const Error& cause) -> Result<> {
    progress.clear();
    std::string line = std::string(action.pastTense) + " " + counted(acted, "email") + " of " +
                       account + " in " + counted(requests, "request") + " before the failure";
    if (!unknown.empty()) line += "; not known whether acted on: " + joined(unknown);
    if (unknown.empty() || !notActedOn.empty()) line += "; not acted on: " + joined(notActedOn);
    cmd.println(line);
    return std::unexpected(cause);
  };

  for (std::size_t at = 0; at < ids.size(); at += batchSize) {
    const std::size_t size = std::min(batchSize, ids.size() - at);
    std::span<const std::string> batch(ids.data() + at, size);
    std::span<const std::string> rest(ids.data() + at, ids.size() - at);
    std::span<const std::string> after(ids.data() + at + size, ids.size() - at - size);
    std::string status;    // of the last answer
    bool unknown = false;  // the last attempt failed after its request may have been sent
    auto attempt = [&](std::span<const std::string> sent) -> Result<int> {
      unknown = false;
      auto request = orOutOfMemory([&] { return editRequest(cmd, action, account, sent); });
      if (!request) return std::unexpected(request.error());
      auto answer = sendForAnswer(cmd, std::move(*request), "emails edit request send: ");
      if (!answer) {
        unknown = true;
        return std::unexpected(answer.error());
      }
      const int code = (*answer)->statusCode();
      status = (*answer)->status();
      if (code != 200 && code != 404) return fail("something went wrong: " + status);
      return code;
    };
    auto failed = [&](std::span<const std::string> sent, const Error& cause) {
      return unknown ? stop(sent, after, cause) : stop({}, rest, cause);
    };
    auto sent = attempt(batch);
    if (!sent) return failed(batch, sent.error());
    if (*sent == 404) {
      auto present = idsInQuarantine(cmd, account);
      if (!present) return stop({}, rest, present.error());
      std::vector<std::string> gone, left;
      for (const auto& id : batch) (present->contains(id) ? left : gone).push_back(id);
      // A 404 that no gone id explains (the account itself, say) is not for a retry to mend.
      if (gone.empty()) return stop({}, rest, Error{"something went wrong: " + status});
      progress.clear();
      cmd.println("not in the quarantine: " + joined(gone));
      if (!left.empty()) {
        auto again = attempt(left);
        if (!again) return failed(left, again.error());
        if (*again == 404) return stop({}, rest, Error{"something went wrong: " + status});
        ++requests;
        acted += left.size();
      }
    } else {
      ++requests;
      acted += size;
    }
    progress.update(at + size);
  }
  progress.clear();
  cmd.println(std::string(action.pastTense) + " " + counted(acted, "email") + " of " + account +
              " in " + counted(requests, "request"));
  return {};
}

}  // namespace hv::cmd
