// What the monitoring commands share: thresholds, the accounts and the paged sender statistics.
#include "cmd/monitor.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <utility>

#include "cmd/answer.hpp"
#include "cmd/common.hpp"
#include "cmd/listing.hpp"
#include "cmd/so/common.hpp"
#include "json/text.hpp"
#include "net/context.hpp"
#include "net/url.hpp"
#include "term/field_text.hpp"
#include "util/quote.hpp"

namespace hv::cmd::monitor {

namespace {

// Gathers the data monitoring commands report, namely accounts, paged sender statistics and email
// counts, and adds threshold arithmetic and status text. Two function-local statics hold state for
// the whole process: the exit status and the set-up failure. The action from setUpKeepingFailure
// must run before setUpFailure can tell anything, and limitRunTime belongs before the requests,
// since it works by moving the deadline in the run context.
int& exitStatusValue() {
  static int status = 0;
  return status;
}

// Of a listing only the account of each email counts; the reader skips every other key, so a
// large listing costs a few bytes per email.
struct EmailAccount {
  json::Text AccountName;
};

constexpr auto jsonFields(json::Type<EmailAccount>) {
  return std::tuple{json::field("account_name", &EmailAccount::AccountName)};
}

struct EmailAccounts {
  // Both the list and each entry may be unset; countEmails takes an unset list as no emails and
  // passes over an unset entry.
  std::optional<std::vector<std::optional<EmailAccount>>> Items;
};

constexpr auto jsonFields(json::Type<EmailAccounts>) {
  return std::tuple{json::field("items", &EmailAccounts::Items)};
}

}  // namespace

void setExitStatus(int status) {
  exitStatusValue() = status;
}
int exitStatus() {
  return exitStatusValue();
}

namespace {

std::optional<Error>& keptSetUpFailure() {
  static std::optional<Error> failure;
  return failure;
}

}  // namespace

cli::Action setUpKeepingFailure() {
  return [](cli::Command& cmd, const cli::Args& args) -> Result<> {
    // Clears what an earlier run in the same process may have left.
    keptSetUpFailure().reset();
    // The root's own action is run from here, so this action must not itself be installed on the
    // root, where it would call itself without end.
    const cli::Action& setUp = cmd.root().persistentPreRun;
    if (!setUp) return {};
    // The error is put aside and success returned, so the command still runs and can report the
    // failure in its own output.
    if (auto ready = setUp(cmd, args); !ready) keptSetUpFailure() = ready.error();
    return {};
  };
}

const std::optional<Error>& setUpFailure() {
  return keptSetUpFailure();
}

Result<> limitRunTime(cli::Command& cmd, std::int64_t seconds) {
  // A year is past any run; the cap keeps the sum below the clock's range.
  constexpr std::int64_t kLongest = 366LL * 24 * 3600;
  if (seconds < 1) return fail("--timeout must be at least 1 second");
  auto ctx = runContext(cmd);
  if (!ctx) return {};
  const auto until =
      net::RunContext::Clock::now() + std::chrono::seconds(std::min(seconds, kLongest));
  // Taking the earlier of the two means this call can shorten the time left but not extend it.
  ctx->deadline = std::min(ctx->deadline, until);
  return {};
}

Result<std::vector<std::optional<entity::AccountItems>>> readAccounts(cli::Command& cmd) {
  auto fetched = fetchAccounts(cmd, "accounts list");
  if (!fetched) return std::unexpected(fetched.error());
  if (!fetched->Items) return {};
  std::vector<std::optional<entity::AccountItems>>& items = *fetched->Items;
  // Callers may dereference every item that is left without testing it.
  std::erase_if(items, [](const auto& item) { return !item; });
  // items is a reference into fetched, so without the move the whole vector would be copied.
  return std::move(items);
}

Result<std::vector<activity_monitor::AccountSO>> readSenderStats(
    cli::Command& cmd, const std::optional<std::string>& account, std::int64_t pageSize) {
  const so::RunClient run = so::lookupClient(cmd);
  auto client = so::newTypedClient(run);
  if (!client) return failWrap("so stats: ", client.error());

  so::SoFlagValues query;
  if (account) query.accountName = *account;
  query.limit = pageSize;
  std::vector<activity_monitor::AccountSO> all;
  std::set<std::pair<std::string, std::string>> seen;
  std::optional<std::size_t> firstPage;
  while (true) {
    // The offset is the number of accounts received so far, not a multiple of pageSize, so shorter
    // pages leave no gap.
    query.offset = static_cast<std::int64_t>(all.size());
    auto rsp = client->GetSoStatsWithResponse(run.ctx, so::statsParams(query));
    if (!rsp) return failWrap("so stats: ", rsp.error());
    if (!rsp->JSON200 || rsp->StatusCode() != 200) {
      return fail("so stats: status - " + rsp->Status() + ", empty response - " +
                  (rsp->JSON200 ? "false" : "true"));
    }
    std::vector<activity_monitor::AccountSO>& page = *rsp->JSON200;
    const std::size_t got = page.size();
    for (auto& accountSO : page) {
      // A repeated id and name pair ends the read with an error. Without this, a service that
      // answered the same page for every offset would keep the loop going forever.
      if (!seen.emplace(accountSO.Id, accountSO.Name).second) {
        return fail("so stats: the service answered account " + util::quote(accountSO.Name) +
                    " twice while paging");
      }
      all.push_back(std::move(accountSO));
    }
    if (!firstPage) firstPage = got;
    // Pages are measured against the first one, not pageSize, so a service that caps its pages
    // lower is still read on. Pages of 100, 100 and 40 stop at the third; a lone page of 40 costs
    // one more request, which comes back empty.
    if (got == 0 || got < *firstPage) break;
  }
  return all;
}

Result<std::map<std::string, std::uint64_t, std::less<>>> countEmails(cli::Command& cmd) {
  auto url = net::buildUrl({"/accounts/root/emails"});
  if (!url) return failWrap("emails list: ", url.error());
  auto answer = sendExpectingOk(cmd, makeRequest("GET", std::move(*url), runContext(cmd)), "");
  if (!answer) return failWrap("emails list: ", answer.error());
  json::Arena arena;
  EmailAccounts emails;
  if (auto decoded = decodeBody(**answer, emails, arena); !decoded) {
    return failWrap("emails list: ", decoded.error());
  }
  std::map<std::string, std::uint64_t, std::less<>> counts;
  if (!emails.Items) return counts;
  for (const auto& email : *emails.Items) {
    if (!email) continue;
    const std::string_view name = email->AccountName;
    auto found = counts.find(name);
    // The name is copied into the key because the arena behind the view ends with this function.
    // An account without emails gets no entry.
    if (found == counts.end()) found = counts.emplace(std::string(name), 0).first;
    ++found->second;
  }
  return counts;
}

std::uint64_t Threshold::amountOf(std::uint64_t limit) const {
  if (!percent) return value;
  // Rounded up, so that 95% of 100 bytes is reached at 95 bytes and not before; an amount past
  // the range is never reached.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t whole = 0;
  std::uint64_t part = 0;
  // Splitting the limit keeps the products small. For 95% of 250, whole is 2 * 95 = 190 and part
  // is 50 * 95 = 4750, so rest is 47 + 1 = 48 and the result 238, which is 237.5 rounded up.
  if (__builtin_mul_overflow(limit / 100, value, &whole) ||
      __builtin_mul_overflow(limit % 100, value, &part)) {
    return kMax;
  }
  const std::uint64_t rest = part / 100 + (part % 100 != 0 ? 1 : 0);
  // Compared by subtraction, because the sum itself could wrap round to a small amount.
  return whole > kMax - rest ? kMax : whole + rest;
}

bool Threshold::reachedBy(std::uint64_t amount, std::uint64_t limit) const {
  // A percentage of a limit of 0 is 0, which every amount reaches, so a caller for whom 0 means no
  // limit has to test for that first.
  return amount >= amountOf(limit);
}

std::optional<Threshold> parseThreshold(std::string_view text) {
  Threshold threshold;
  std::uint64_t unit = 1;
  if (!text.empty() && text.back() == '%') {
    threshold.percent = true;
    text.remove_suffix(1);
  } else if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        unit = 1ULL << 10;
        break;
      case 'M':
      case 'm':
        unit = 1ULL << 20;
        break;
      case 'G':
      case 'g':
        unit = 1ULL << 30;
        break;
      default:
        break;
    }
    // A unit still at 1 means the last character was no suffix and belongs to the number.
    if (unit != 1) text.remove_suffix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits, so "10K%" fails: the percent sign goes first and the K is left
  // over.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Tested by division before multiplying, as the product could wrap. "2M" passes and becomes 2 *
  // 1048576 = 2097152.
  if (value > std::numeric_limits<std::uint64_t>::max() / unit) return std::nullopt;
  threshold.value = value * unit;
  return threshold;
}

std::string statusText(std::string_view text) {
  // One line whatever the service holds; UTF-8 stays, as monitors take it.
  const std::string shown = term::forTerminal(text, term::FieldKind::kLine, term::Charset::kUtf8);
  std::string out;
  out.reserve(shown.size());
  for (const char c : shown) {
    // In the output of monitoring plugins a bar begins the performance data, so one inside a name
    // would cut the text short; "a|b" becomes a\x7cb.
    if (c == '|') {
      out += "\\x7c";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace hv::cmd::monitor
