// Releasing or deleting many emails of one account: the ids go in batches, one `emails edit`
// request each, and every way the run ends says what was done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "util/error.hpp"

namespace hv::cmd {

inline constexpr std::size_t kDefaultBatchSize = 500;

// The flag variables of emails release, delete and find (one process runs one command).
struct BulkFlags {
  std::string accName;      // `acc_name` of release and delete (default root)
  std::string findAccName;  // `acc_name` of find (default every account)
  std::int64_t batchSize = static_cast<std::int64_t>(kDefaultBatchSize);  // `batch-size`
};
BulkFlags& bulkFlags();

// The commands, attached under `emails` by the root.
std::unique_ptr<cli::Command> newEmailsReleaseCmd();
std::unique_ptr<cli::Command> newEmailsDeleteCmd();
std::unique_ptr<cli::Command> newEmailsFindCmd();

// "release" or "delete", as the request names it.
struct BulkAction {
  std::string_view operation;
  std::string_view pastTense;    // "released", "deleted"
  std::string_view progressive;  // "releasing", "deleting"
};
inline constexpr BulkAction kRelease{"release", "released", "releasing"};
inline constexpr BulkAction kDelete{"delete", "deleted", "deleting"};

// Sends the ids of `account` in batches of `batchSize`. A batch answered 404 makes one listing of
// the account to learn which of its ids are gone; those are named on standard error and the batch
// is sent once more without them. Ends with the summary line on standard error; on any other
// failure, with the line saying what was done before it, which ids were not acted on, and which
// may or may not have been (a batch whose exchange failed after it was sent); the failure itself
// is returned. Progress shows only when standard error is a terminal.
Result<> actInBatches(cli::Command& cmd, const BulkAction& action, const std::string& account,
                      const std::vector<std::string>& ids, std::size_t batchSize);

// The ids of standard input's text: one a line, surrounding blanks and CR dropped, empty lines
// skipped.
std::vector<std::string> idsOfLines(std::string_view text);

// Drops repeated ids, keeping the first of each: an id sent again in a later batch would be gone
// by then and read as a 404.
void keepFirstOfEach(std::vector<std::string>& ids);

}  // namespace hv::cmd
