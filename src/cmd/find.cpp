// emails find: selects quarantined emails by account, sender, recipient, subject, age and size,
// prints them or acts on them. One listing answers the filters it can; details are fetched only for
// the emails left, and only when a filter or the output needs them, over one pipelined connection.
#include "cmd/find.hpp"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/answer.hpp"
#include "cmd/bulk.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"
#include "cmd/completion.hpp"
#include "cmd/find_details.hpp"
#include "cmd/find_output.hpp"
#include "cmd/listing.hpp"
#include "entity/emails.hpp"
#include "util/output.hpp"

namespace hv::cmd {

namespace {

using namespace find;

// Raw flag values, written through the pointers that newEmailsFindCmd registers. Nothing acts on
// them directly: readSelection checks them and turns them into a Selection. The account, batch
// size, NUL and quiet flags are kept in bulkFlags() instead.
struct FindFlags {
  std::string sender, recipient, subject, olderThan, newerThan, largerThan, smallerThan, output;
  bool ids = false, count = false, json = false, release = false, deleteSelected = false,
       dryRun = false;
};

// One static instance, because the registered flags keep the addresses of its members after
// newEmailsFindCmd has returned, and the callbacks that read them get no pointer of their own.
FindFlags& findFlags() {
  static FindFlags flags;
  return flags;
}

// The flags read and checked, before anything is sent.
struct Selection {
  // Unset means no filter. A set pattern is never empty, since readPattern refuses an empty value.
  std::optional<Pattern> sender, recipient;
  // Needs no optional: containsIgnoringCase finds an empty text in every subject.
  std::string subject;
  std::optional<std::int64_t> before, after;  // received before / after, seconds
  std::optional<std::uint64_t> above, below;  // size in bytes
  Form form = Form::kTable;
  bool null = false;  // ids NUL-terminated
  bool wide = false;  // the terminal's table shows recipients at any width
  // Null when the emails are printed, else &kRelease or &kDelete. A set action turns all list
  // output off.
  const BulkAction* action = nullptr;
  bool dryRun = false;
  bool quiet = false;
  std::size_t batchSize = kDefaultBatchSize;

  // Sender and received date come only from a detail, so a filter on them needs one, and so do the
  // two printed forms that show them. An act needs just id and account, which the listing has. For
  // example, -q with --recipient sends no detail request, while -q with --sender sends one for
  // each email left.
  bool needsDetails() const {
    return sender || before || after || (!action && (form == Form::kTable || form == Form::kJson));
  }
};

// Runs twice: from argsRule, so that bad flags are refused before anything is sent, and from
// runFind, which uses the result. It must therefore have no side effects. The first rule broken
// decides the message.
Result<Selection> readSelection(const cli::Command& cmd) {
  const FindFlags& f = findFlags();
  // Named with an empty value is a bad value too.
  auto flagGiven = [&](std::string_view name) {
    // An option given as "" and one left out both leave an empty string in the variable; `changed`
    // tells them apart.
    const cli::Flag* flag = cmd.flags().find(name);
    return flag != nullptr && flag->changed;
  };
  Selection s;
  const BulkFlags& bulk = bulkFlags();
  // In a script, an empty variable must not widen the selection to every account.
  if (bulk.findAccName.empty() && flagGiven("acc_name")) {
    return fail("account name shouldn't be empty");
  }
  // Must come before the cast to std::size_t at the end, where a negative number would turn into a
  // huge batch.
  if (bulk.batchSize < 1) return fail("--batch-size takes a number of ids above 0");
  // Read once, so that --older-than and --newer-than are measured from the same moment.
  const std::int64_t now = std::time(nullptr);
  // The second test sends a named but empty value to readPattern, which refuses it. Without it,
  // --sender "" from an empty script variable would drop the filter, and --delete would take far
  // more than was meant.
  if (!f.sender.empty() || flagGiven("sender")) {
    auto p = readPattern("sender", f.sender);
    if (!p) return std::unexpected(p.error());
    s.sender = *p;
  }
  if (!f.recipient.empty() || flagGiven("recipient")) {
    auto p = readPattern("recipient", f.recipient);
    if (!p) return std::unexpected(p.error());
    s.recipient = *p;
  }
  s.subject = f.subject;
  // Each row ties a flag to its text and to the bound it fills. Older means received before the
  // moment, newer means received after it: --older-than 1d --newer-than 7d keeps emails between
  // one and seven days old.
  for (auto [flag, value, target] : {std::tuple{"older-than", &f.olderThan, &s.before},
                                     std::tuple{"newer-than", &f.newerThan, &s.after}}) {
    if (value->empty() && !flagGiven(flag)) continue;
    auto age = readAge(flag, *value, now);
    if (!age) return std::unexpected(age.error());
    *target = *age;
  }
  for (auto [flag, value, target] : {std::tuple{"larger-than", &f.largerThan, &s.above},
                                     std::tuple{"smaller-than", &f.smallerThan, &s.below}}) {
    if (value->empty() && !flagGiven(flag)) continue;
    auto size = readSize(flag, *value);
    if (!size) return std::unexpected(size.error());
    *target = *size;
  }
  // -0 is left out of the sum because it goes together with -q; its clashes with the other forms
  // are tested further down.
  if (int(f.ids) + int(f.count) + int(f.json) > 1) {
    return fail("-q/--ids, -c/--count and --json are different outputs: give one of them");
  }
  if (f.release && f.deleteSelected) return fail("--release and --delete: give one of them");
  if ((f.release || f.deleteSelected) && (f.ids || f.count || f.json)) {
    return fail("--release and --delete print no list: leave -q, -c and --json out");
  }
  if (bulk.null && (f.count || f.json || f.release || f.deleteSelected)) {
    return fail("-0/--null prints the ids: leave -c, --json, --release and --delete out");
  }
  // -0 alone is enough to choose the ids form.
  const bool ids = f.ids || bulk.null;
  if (f.dryRun && !f.release && !f.deleteSelected)
    return fail("--dry-run goes with --release or --delete");
  if ((!f.output.empty() || flagGiven("output")) && f.output != "wide") {
    return fail("-o/--output takes wide, not \"" + f.output + "\"");
  }
  s.wide = f.output == "wide";
  // The order of this chain decides nothing: the checks above leave at most one of the three forms
  // set, and none of them beside an act.
  s.form = ids ? Form::kIds : f.count ? Form::kCount : f.json ? Form::kJson : Form::kTable;
  s.action = f.release ? &kRelease : f.deleteSelected ? &kDelete : nullptr;
  s.dryRun = f.dryRun;
  s.null = bulk.null;
  s.quiet = bulk.quiet;
  s.batchSize = static_cast<std::size_t>(bulk.batchSize);
  return s;
}

// Whether the email matches the filters its listing entry can answer (recipient, subject, size).
bool listingMatches(const Selection& s, const entity::EmailItems& email) {
  // One matching recipient is enough. An email with an empty recipient list never passes a
  // recipient filter.
  if (s.recipient) {
    const auto& recipients = *email.Recipients;
    if (std::ranges::none_of(
            recipients, [&](const json::Text& r) { return matches(*s.recipient, r.view()); })) {
      return false;
    }
  }
  if (!containsIgnoringCase(email.Subject.view(), s.subject)) return false;
  // Both size bounds are strict: --larger-than 10K sets 10240, and an email of exactly 10240 bytes
  // is left out.
  if (s.above && !(email.SizeBytes > *s.above)) return false;
  if (s.below && !(email.SizeBytes < *s.below)) return false;
  return true;
}

// Whether the email's detail matches the filters only a detail answers (sender, received date).
bool detailMatches(const Selection& s, const Detail& detail) {
  if (s.sender && !matches(*s.sender, detail.Sender)) return false;
  // Compared as signed, because a bound before 1970 is negative. As unsigned, --newer-than
  // 1960-01-01 would become a huge number and no email would be newer.
  const auto received = static_cast<std::int64_t>(detail.ReceivedDate);
  // Strict on both sides: an email received exactly at the bound is neither older nor newer.
  if (s.before && !(received < *s.before)) return false;
  if (s.after && !(received > *s.after)) return false;
  return true;
}

// Prints, or gathers for the action, one selected email.
struct SelectedEmails {
  // All three refer to locals of runFind, so this object must not outlive that call.
  const Selection& selection;
  Printer& printer;
  // Ordered by account name, so accounts are acted on in that order; the ids of one account keep
  // the order in which they were taken.
  std::map<std::string, std::vector<std::string>>& byAccount;

  // With an action, this only gathers ids and sends nothing. `detail` is null when needsDetails()
  // is false; the sender is then printed as empty and the date as 0, which the ids and count forms
  // do not show.
  Result<> take(const entity::EmailItems& email, const Detail* detail) {
    if (selection.action) {
      // The first selected email of an account creates its entry, so an account without one gets
      // no request.
      byAccount[std::string(email.AccountName.view())].emplace_back(email.EmailID.view());
      return {};
    }
    auto printed = detail ? printer.email(email, detail->Sender, detail->ReceivedDate)
                          : printer.email(email, {}, 0);
    if (!printed) return failWrap("emails find output: ", printed.error());
    return {};
  }
};

// Fetches the details of the emails the listing left and hands on those the detail filters keep,
// in the order of the listing.
Result<> fetchSelectedDetails(cli::Command& cmd, const Selection& selection,
                              const std::vector<const entity::EmailItems*>& emails,
                              SelectedEmails& selected) {
  auto client = httpClient(cmd);
  if (!client) return fail("no connection to the service was set up");
  // fetchDetails calls these back while it runs, one email at a time, so capturing the locals by
  // reference is enough.
  return fetchDetails(
      {.client = *client,
       .context = runContext(cmd),
       .gone =
           [&](const entity::EmailItems& email) {
             // Quiet drops only the notice: fetchDetails skips the email either way.
             if (selection.quiet) return;
             cmd.println("not in the quarantine any more, skipped: " +
                         statusName(cmd, email.EmailID));
           },
       .take = [&](const entity::EmailItems& email, const Detail& detail) -> Result<> {
         // A filtered email is a success, not an error, because an error from `take` would end the
         // whole fetch.
         if (!detailMatches(selection, detail)) return {};
         return selected.take(email, &detail);
       }},
      emails);
}

// Works in stages: list, filter by the listing, filter by the details, then act. The ids are
// gathered in full before the first act, so a failed listing or detail leaves every email
// untouched. Printed rows go out as they are found, so some may already be written when a later
// detail fails.
Result<> runFind(cli::Command& cmd, const cli::Args&) {
  auto selection = readSelection(cmd);
  if (!selection) return std::unexpected(selection.error());
  // Thousands of requests in a row: each is bounded by the client's exchange limit instead.
  if (auto context = runContext(cmd)) context->deadline = net::RunContext::Clock::time_point::max();

  const std::string& account = bulkFlags().findAccName;
  auto listing = listEmails(cmd, account);
  if (!listing) return std::unexpected(listing.error());
  keepUntilExit(listing->arena);
  keepUntilExit(listing->emails);
  // Points into the listing's items, which must therefore stay alive until the last row is printed
  // or the last id gathered.
  std::vector<const entity::EmailItems*> left;
  if (const auto& items = listing->emails->Items) {
    for (const auto& item : *items) {
      if (!item) continue;
      // Checked before anything is acted on: no act in an account that was not named.
      if (auto checked = checkListedAccount(*item, account, account.empty()); !checked) {
        // Checked for every item, even one that the filters would drop: a single entry from a
        // wrong account stops the command.
        return checked;
      }
      if (listingMatches(*selection, *item)) {
        left.push_back(&*item);
      }
    }
    // An empty list may mean an account without emails or a name that does not exist, so the
    // account is looked up. A list with items needs no lookup, even when the filters leave none of
    // them.
    if (!account.empty() && items->empty()) {
      auto known = accountKnown(cmd, account);
      if (!known) return std::unexpected(known.error());
      if (!*known) return unknownAccount(account);
    }
  } else if (!account.empty()) {
    // An answer without any list is as unclear as an empty one and gets the same lookup.
    auto known = accountKnown(cmd, account);
    if (!known) return std::unexpected(known.error());
    if (!*known) return unknownAccount(account);
  }

  // Has to come before the details and the output, or an email listed twice would be fetched,
  // counted and acted on twice.
  dropRepeated(left);

  Printer printer(cmd.out(), selection->form, selection->null, selection->wide);
  std::map<std::string, std::vector<std::string>> byAccount;
  SelectedEmails selected{*selection, printer, byAccount};
  // Written before any detail is fetched, so a table without rows still has its header.
  if (!selection->action) {
    if (auto written = printer.header(); !written) {
      return failWrap("emails find output: ", written.error());
    }
  }
  if (selection->needsDetails()) {
    if (auto fetched = fetchSelectedDetails(cmd, *selection, left, selected); !fetched)
      return fetched;
  } else {
    for (const auto* email : left) {
      if (auto taken = selected.take(*email, nullptr); !taken) return taken;
    }
  }
  if (!selection->action) {
    // The count is written and the output flushed here, so a write that fails only at the flush
    // still makes the command fail.
    if (auto ended = printer.end(); !ended) return failWrap("emails find output: ", ended.error());
    return {};
  }
  // The account set here serves only the message for an empty selection; the loop sets it anew for
  // each group.
  BatchRun run{.action = *selection->action,
               .account = account,
               .batchSize = selection->batchSize,
               .dryRun = selection->dryRun,
               .quiet = selection->quiet};
  if (byAccount.empty()) sayNothingToDo(cmd, run);
  for (auto it = byAccount.begin(); it != byAccount.end(); ++it) {
    run.account = it->first;
    auto acted = actInBatches(cmd, run, it->second);
    // The first failure ends the run. With accounts a, b and c and a failure in b, the acts in a
    // stand and c is only reported. A dry run skips that report, since it had nothing to act on.
    if (acted) continue;
    // The accounts after the one that failed were not acted on at all: each is named with its ids.
    for (auto rest = std::next(it); rest != byAccount.end() && !run.dryRun; ++rest) {
      run.account = rest->first;
      sayFailure(cmd, run, {}, {}, rest->second);
    }
    return acted;
  }
  return {};
}

}  // namespace

// Every flag writes to static storage, either findFlags() or bulkFlags(), so the command can be
// handed out and run later.
std::unique_ptr<cli::Command> newEmailsFindCmd() {
  auto cmd = std::make_unique<cli::Command>("find", "Select quarantined emails");
  cmd->longHelp =
      "Selects the emails that match every filter given. PATTERN is an address "
      "(user@example.com), a domain (@example.com) or a pattern with *, without regard to case; "
      "AGE is 30d, 12h, 90m or a date-time (2026-12-01T10:00:00Z); SIZE is bytes, with K, M or "
      "G. Prints one line per email, tab-separated on a pipe, or acts on the selection.";
  cmd->argsRule = [](const cli::Command& self, const cli::Args& args) -> Result<> {
    if (!args.empty())
      return fail("unknown command \"" + args[0] + "\" for \"" + self.commandPath() + "\"");
    auto selection = readSelection(self);  // refused before anything is sent
    if (!selection) return std::unexpected(selection.error());
    return {};
  };
  cmd->example =
      "hv-cli emails find -a acme --sender @spam.example --older-than 7d\n"
      "hv-cli emails find --recipient ceo@acme.example --json | jq -r .subject\n"
      "hv-cli emails find -a acme --larger-than 10M --delete --dry-run";
  // Scripts read the ids, the lines or the JSON objects whole.
  cmd->dataOnlyOutput = true;
  // Describes what Printer writes in each form, so a change to the forms or their escaping has to
  // be made here too.
  cmd->manual.out =
      "a header line and one line per email (id, received date in UTC, size, account, "
      "sender, recipients, subject), tab-separated with tab, line feed, carriage return "
      "and backslash escaped on a pipe; the ids only with `-q`, one a line, an id that "
      "would not survive a line (empty, a space at either end, a control character, a "
      "backslash, a leading double quote) written as a JSON string; with `-0` each id as it "
      "is followed by a NUL byte; the number with `-c`, one JSON object per line with "
      "`--json`; with `--dry-run` each request as it would be sent; nothing with "
      "`--release` or `--delete`.";
  // Quotes status lines word for word, among them the one from fetchSelectedDetails; keep the
  // texts the same.
  cmd->manual.err =
      "the `using socket:` line when the variable is set; `not in the quarantine any more, "
      "skipped: ID` for an email gone meanwhile; with `--release` or `--delete` the lines "
      "of `emails release` for each account, and after a failure `released 0 emails of "
      "ACCOUNT in 0 requests before the failure; not acted on: ID, ...` for each account not "
      "reached; or `would release N emails of ACCOUNT in M requests` with `--dry-run`.";
  FindFlags& f = findFlags();
  auto& flags = cmd->flags();
  flags
      .addString(&bulkFlags().findAccName, "acc_name", 'a', "",
                 "An account name, leave it empty to search all accounts")
      .completeWith(accountNameValues());
  flags.addString(&f.sender, "sender", '\0', "", "Sender address, @domain or pattern with *");
  flags.addString(&f.recipient, "recipient", '\0', "",
                  "A recipient's address, @domain or pattern with *");
  flags.addString(&f.subject, "subject", '\0', "", "Text the subject holds, in any case");
  flags
      .addString(&f.olderThan, "older-than", '\0', "",
                 "Received before: 30d, 12h, 90m or a date-time")
      .completeWith(ageValues);
  flags
      .addString(&f.newerThan, "newer-than", '\0', "",
                 "Received after: 30d, 12h, 90m or a date-time")
      .completeWith(ageValues);
  flags.addString(&f.largerThan, "larger-than", '\0', "", "Larger than SIZE (bytes, K, M, G)")
      .completeWith(sizeValues);
  flags.addString(&f.smallerThan, "smaller-than", '\0', "", "Smaller than SIZE (bytes, K, M, G)")
      .completeWith(sizeValues);
  flags.addBool(&f.ids, "ids", 'q', false, "Print the ids only");
  flags.addBool(&f.count, "count", 'c', false, "Print the number of emails only");
  flags.addBool(&f.json, "json", '\0', false, "One JSON object per line");
  // Takes any text here; readSelection refuses everything but "wide".
  flags.addString(&f.output, "output", 'o', "",
                  "wide: the table on a terminal shows the recipients too");
  flags.addBool(&f.release, "release", '\0', false, "Release the selected emails");
  flags.addBool(&f.deleteSelected, "delete", '\0', false, "Delete the selected emails, for good");
  flags.addBool(&f.dryRun, "dry-run", '\0', false, "Print the requests instead of sending them");
  flags.addBool(&bulkFlags().null, "null", '0', false,
                "Print the ids only, each ended by a NUL byte instead of a line end");
  // Signed, so that a value such as -5 reaches readSelection and is refused there with a message.
  flags.addInt(&bulkFlags().batchSize, "batch-size", '\0',
               static_cast<std::int64_t>(kDefaultBatchSize), "Ids per request of an act");
  flags.addBool(&bulkFlags().quiet, "quiet", '\0', false,
                "No progress and no summary of an act; failures are still told");
  cmd->run = runFind;
  // The selection may be long; the status lines of an act go to standard error, unpaged.
  cmd->pagesOutput = [](const cli::Command&) {
    // Asked through a function because the flags are not yet parsed when the command is built.
    return !findFlags().release && !findFlags().deleteSelected;
  };
  return cmd;
}

}  // namespace hv::cmd
