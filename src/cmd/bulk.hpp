// Releasing or deleting many emails of one account: the ids go in batches, one `emails edit`
// request each, and every way the run ends says what was done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "entity/emails.hpp"
#include "util/error.hpp"

namespace hv::cmd {

inline constexpr std::size_t kDefaultBatchSize = 500;

// The flag variables of emails release, delete and find (one process runs one command).
struct BulkFlags {
  std::string accName;      // `acc_name` of release and delete (default root)
  std::string findAccName;  // `acc_name` of find (default every account)
  std::int64_t batchSize = static_cast<std::int64_t>(kDefaultBatchSize);  // `batch-size`
  bool null = false;   // `null`: ids NUL-terminated
  bool quiet = false;  // `quiet`: no progress and no summary of a success
};
BulkFlags& bulkFlags();

// "release" or "delete", as the request names it.
struct BulkAction {
  std::string_view operation;
  std::string_view pastTense;    // "released", "deleted"
  std::string_view progressive;  // "releasing", "deleting"
};
inline constexpr BulkAction kRelease{"release", "released", "releasing"};
inline constexpr BulkAction kDelete{"delete", "deleted", "deleting"};

// One run of the batch engine.
struct BatchRun {
  const BulkAction& action;
  std::string account;
  std::size_t batchSize = kDefaultBatchSize;
  bool dryRun = false;  // print each request on standard output instead of sending it
  bool quiet = false;   // no progress, no summary of a success, no note of ids already gone
};

// Sends the ids of `account` in batches. A batch answered 404 makes one listing of the account to
// learn which of its ids are gone; those are named on standard error and the batch is sent once
// more without them. An account the service does not know is an error. Ends with the summary line
// on standard error; on any other failure, with the line saying what was done before it, which ids
// were not acted on (the service refused: 4xx), and which may or may not have been (a 5xx, or an
// exchange that failed after the request was sent); the failure itself is returned. Progress shows
// only when standard error is a terminal. Status lines are best effort: a standard error that
// cannot be written changes neither what is done nor the exit status.
Result<> actInBatches(cli::Command& cmd, const BatchRun& run, const std::vector<std::string>& ids);

// What a batch run did before it failed.
struct BatchesDone {
  std::size_t acted = 0;     // emails
  std::size_t requests = 0;  // answered as done
};

// The line saying what was done before a failure in `run.account`: how many emails, in how many
// requests, then the ids not known whether acted on and those not acted on. Written also when
// quiet: a failure is always told.
void sayFailure(cli::Command& cmd, const BatchRun& run, BatchesDone done,
                std::span<const std::string> unknown, std::span<const std::string> notActedOn);

// The summary of a run that found nothing to act on, naming `account` when one was named.
void sayNothingToDo(cli::Command& cmd, const BatchRun& run);

// An id or account name as status lines write it (see appendStatusName); a list of them
// separated by ", ".
std::string statusName(cli::Command& cmd, std::string_view name);
std::string statusNames(cli::Command& cmd, std::span<const std::string> names);

// Refuses a listed email of another account than the one asked for, unless every account was.
Result<> checkListedAccount(const entity::EmailItems& item, std::string_view account,
                            bool anyAccount);

// "no such account: ACCOUNT".
Result<> unknownAccount(std::string_view account);

// Drops repeated ids, keeping the first of each: an id sent again in a later batch would be gone
// by then and read as a 404.
void keepFirstOfEach(std::vector<std::string>& ids);

}  // namespace hv::cmd
