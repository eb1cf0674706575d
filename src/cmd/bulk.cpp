// The batch engine of emails release|delete and find --release|--delete: ids go in batches of one
// emails edit request each, and every way the run ends says what was done.
#include "cmd/bulk.hpp"

#include <algorithm>
#include <csignal>
#include <memory>
#include <span>
#include <unordered_set>

#include "cmd/answer.hpp"
#include "cmd/common.hpp"
#include "cmd/edit.hpp"
#include "cmd/id_text.hpp"
#include "cmd/listing.hpp"
#include "entity/emails.hpp"
#include "json/text.hpp"
#include "net/url.hpp"
#include "term/field_text.hpp"
#include "term/progress.hpp"
#include "term/rows.hpp"
#include "util/out_of_memory.hpp"

namespace hv::cmd {

namespace {

std::string counted(std::size_t n, std::string_view one) {
  return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// Keeps SIGPIPE from ending the run while it lives: a standard error closed by its reader (`2>&1 |
// head -1`) must not stop the batches half-way. Writes then fail with EPIPE, which status lines
// ignore.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored() { saved_ = std::signal(SIGPIPE, SIG_IGN); }
  ~PipeSignalIgnored() { std::signal(SIGPIPE, saved_); }
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

 private:
  void (*saved_)(int) = SIG_DFL;
};

// The request for a batch, made from the record the service is sent.
Result<EmailsEdit> batchRequest(const BulkAction& action, std::string_view account,
                                std::span<const std::string> ids) {
  json::Arena arena;
  std::vector<json::Text> texts;
  texts.reserve(ids.size());
  for (const auto& id : ids) texts.push_back(json::Text::in(arena, id));
  entity::EmailInputUpdate update;
  update.IDs = std::move(texts);
  update.Operation = json::Text::in(arena, action.operation);
  auto edit = emailsEdit(account, update);
  if (!edit) return failWrap("emails edit request build: ", edit.error());
  return edit;
}

// The start of a refusal's body, enough to read the service's reason.
std::string reasonText(net::Response& answer) {
  constexpr std::size_t kEnough = 4096;
  std::string text;
  (void)answer.readBody([&](std::string_view piece) -> Result<net::BodyWant> {
    text.append(piece.substr(0, kEnough - std::min(kEnough, text.size())));
    return text.size() < kEnough ? net::BodyWant::More : net::BodyWant::Nothing;
  });
  return text;
}

// The ids of the account's quarantine, from one listing. An item of another account means the
// listing cannot be trusted to say what is gone.
Result<std::unordered_set<std::string>> idsInQuarantine(cli::Command& cmd, const BatchRun& run) {
  auto listing = listEmails(cmd, run.account);
  if (!listing) return std::unexpected(listing.error());
  std::unordered_set<std::string> present;
  if (const auto& items = listing->emails->Items) {
    present.reserve(items->size());
    for (const auto& item : *items) {
      if (!item) continue;
      if (auto checked = checkListedAccount(*item, run.account, false); !checked) {
        return std::unexpected(checked.error());
      }
      present.emplace(item->EmailID.view());
    }
  }
  return present;
}

// The progress row on standard error, drawn after what standard output holds.
struct Progress {
  cli::Command& cmd;
  term::ProgressRow row;
  bool quiet;

  Progress(cli::Command& c, const BatchRun& run, std::size_t total)
      : cmd(c), row(c.err(), run.action.progressive, run.account, total), quiet(run.quiet) {}
  void update(std::size_t done) {
    if (!quiet) row.update(cmd.out(), done);
  }
  void clear() { row.clear(cmd.out()); }
};

// Prints each batch's request as the run would send it, then what the run would do.
Result<> printRequests(cli::Command& cmd, const BatchRun& run,
                       const std::vector<std::string>& ids) {
  util::Output& out = cmd.out();
  std::size_t requests = 0;
  for (std::size_t at = 0; at < ids.size(); at += run.batchSize) {
    const std::size_t size = std::min(run.batchSize, ids.size() - at);
    auto edit = orOutOfMemory([&] {
      return batchRequest(run.action, run.account, {ids.data() + at, size});
    });
    if (!edit) return std::unexpected(edit.error());
    std::string line = "PUT " + edit->url + " " + edit->body;
    if (out.terminal()) {
      // Folded here, not by the terminal, so that no id can start a row.
      const std::string shown = term::forTerminal(line, term::FieldKind::kText);
      line.clear();
      term::Rows(term::terminalColumns(out.fd())).append(line, shown);
    }
    line += '\n';
    if (auto written = out.write(line); !written) {
      return failWrap("emails find output: ", written.error());
    }
    ++requests;
  }
  if (auto flushed = out.flush(); !flushed)
    return failWrap("emails find output: ", flushed.error());
  if (!run.quiet) {
    cmd.println("would " + std::string(run.action.operation) + " " + counted(ids.size(), "email") +
                " of " + statusName(cmd, run.account) + " in " + counted(requests, "request"));
  }
  return {};
}

}  // namespace

BulkFlags& bulkFlags() {
  static BulkFlags flags;
  return flags;
}

std::string statusName(cli::Command& cmd, std::string_view name) {
  std::string text;
  appendStatusName(text, name, cmd.err().terminal());
  return text;
}

std::string statusNames(cli::Command& cmd, std::span<const std::string> names) {
  const bool terminal = cmd.err().terminal();
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ", ";
    appendStatusName(text, name, terminal);
  }
  return text;
}

Result<> checkListedAccount(const entity::EmailItems& item, std::string_view account,
                            bool anyAccount) {
  if (anyAccount || std::string_view(item.AccountName) == account) return {};
  std::string text = "the listing of account ";
  appendQuoted(text, account);
  text += " holds email ";
  appendQuoted(text, item.EmailID);
  text += " of account ";
  appendQuoted(text, item.AccountName);
  return fail(text);
}

Result<> unknownAccount(std::string_view account) {
  std::string text = "no such account: ";
  appendQuoted(text, account);
  return fail(text);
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

void sayFailure(cli::Command& cmd, const BatchRun& run, BatchesDone done,
                std::span<const std::string> unknown, std::span<const std::string> notActedOn) {
  std::string line = std::string(run.action.pastTense) + " " + counted(done.acted, "email") +
                     " of " + statusName(cmd, run.account) + " in " +
                     counted(done.requests, "request") + " before the failure";
  if (!unknown.empty()) line += "; not known whether acted on: " + statusNames(cmd, unknown);
  if (unknown.empty() || !notActedOn.empty()) {
    line += "; not acted on: " + statusNames(cmd, notActedOn);
  }
  cmd.println(line);
}

void sayNothingToDo(cli::Command& cmd, const BatchRun& run) {
  if (run.quiet) return;
  const std::string of = run.account.empty() ? "" : " of " + statusName(cmd, run.account);
  cmd.println((run.dryRun ? "would " + std::string(run.action.operation)
                          : std::string(run.action.pastTense)) +
              " 0 emails" + of + " in 0 requests");
}

Result<> actInBatches(cli::Command& cmd, const BatchRun& run, const std::vector<std::string>& ids) {
  PipeSignalIgnored pipeSignal;
  if (run.dryRun) return printRequests(cmd, run, ids);
  const BulkAction& action = run.action;
  const std::string account = statusName(cmd, run.account);
  std::size_t acted = 0;
  std::size_t requests = 0;
  Progress progress{cmd, run, ids.size()};
  // What was done, then which ids were not: the batch that failed and all after it. A batch whose
  // request may have been acted on (a 5xx, or an exchange cut, timed out or interrupted after it
  // was sent) is named as not known, not as not acted on.
  auto stop = [&](std::span<const std::string> unknown, std::span<const std::string> notActedOn,
                  const Error& cause) -> Result<> {
    progress.clear();
    sayFailure(cmd, run, {acted, requests}, unknown, notActedOn);
    return std::unexpected(cause);
  };

  for (std::size_t at = 0; at < ids.size(); at += run.batchSize) {
    const std::size_t size = std::min(run.batchSize, ids.size() - at);
    std::span<const std::string> batch(ids.data() + at, size);
    std::span<const std::string> rest(ids.data() + at, ids.size() - at);
    std::span<const std::string> after(ids.data() + at + size, ids.size() - at - size);
    std::string status;      // of the last answer
    bool unknown = false;    // the last attempt may have been acted on
    bool noAccount = false;  // the last answer said the account is not known
    auto attempt = [&](std::span<const std::string> sent) -> Result<int> {
      unknown = false;
      auto edit = orOutOfMemory([&] { return batchRequest(action, run.account, sent); });
      if (!edit) return std::unexpected(edit.error());
      auto answer = sendForAnswer(
          cmd, makeRequest("PUT", std::move(edit->url), runContext(cmd), std::move(edit->body)),
          "emails edit request send: ");
      if (!answer) {
        unknown = true;
        return std::unexpected(answer.error());
      }
      const int code = (*answer)->statusCode();
      status = (*answer)->status();
      if (code == 200) return code;
      if (code == 404) {
        noAccount = reasonText(**answer) == "no such account: " + run.account;
        return code;
      }
      // Only a refusal says nothing was done; any other answer may follow an act.
      unknown = code < 400 || code >= 500;
      return fail("something went wrong: " + status);
    };
    auto failed = [&](std::span<const std::string> sent, const Error& cause) {
      return unknown ? stop(sent, after, cause) : stop({}, rest, cause);
    };
    auto sent = attempt(batch);
    if (!sent) return failed(batch, sent.error());
    if (*sent == 404) {
      if (noAccount) return stop({}, rest, unknownAccount(run.account).error());
      auto present = idsInQuarantine(cmd, run);
      if (!present) return stop({}, rest, present.error());
      if (present->empty()) {
        // An empty listing is also what an unknown account gives: ask before counting ids as gone.
        auto known = accountKnown(cmd, run.account);
        if (!known) return stop({}, rest, known.error());
        if (!*known) return stop({}, rest, unknownAccount(run.account).error());
      }
      std::vector<std::string> gone, left;
      for (const auto& id : batch) (present->contains(id) ? left : gone).push_back(id);
      // A 404 that no gone id explains is not for a retry to mend.
      if (gone.empty()) return stop({}, rest, Error{"something went wrong: " + status});
      progress.clear();
      if (!run.quiet) cmd.println("not in the quarantine: " + statusNames(cmd, gone));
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
  if (!run.quiet) {
    cmd.println(std::string(action.pastTense) + " " + counted(acted, "email") + " of " + account +
                " in " + counted(requests, "request"));
  }
  return {};
}

}  // namespace hv::cmd
