// emails release and emails delete: act on many emails of one account, their ids given as
// arguments or one a line on standard input.
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cmd/bulk.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"
#include "cmd/completion.hpp"
#include "cmd/id_text.hpp"
#include "net/context.hpp"

namespace hv::cmd {

namespace {

// The ids of the command line, or of standard input for a lone "-": one a line, or
// NUL-terminated with -0.
Result<std::vector<std::string>> idsToActOn(cli::Command& cmd, const cli::Args& args) {
  // Only a "-" with nothing beside it selects standard input. Given "- 51DC24076A852DFF", the size
  // is 2, so this branch is skipped and the loop below refuses the "-" instead of sending it as an
  // id.
  if (args.size() == 1 && args[0] == "-") {
    auto text = inputTextInMemory("-", runContext(cmd));
    if (!text) return std::unexpected(text.error());
    // The flag picks the parser of the whole text, which has been read completely by now: no
    // request goes out while input is still arriving.
    return bulkFlags().null ? idsOfNulItems(*text) : idsOfLines(*text);
  }
  // Reached only when the ids are arguments, where -0 would change nothing; it is refused rather
  // than ignored.
  if (bulkFlags().null) return fail("-0/--null reads the ids from standard input: give \"-\"");
  for (const auto& id : args) {
    // One bad argument refuses the whole command line. As the loop ends before any request is
    // sent, the good ids next to it are not acted on either.
    if (id.empty()) return fail("an email id shouldn't be empty");
    if (id == "-") return fail("\"-\" (ids from standard input) stands alone");
  }
  // A copy, since the arguments are const and runBulk goes on to change the list it gets in place.
  return args;
}

// The flag is a signed 64-bit number that runBulk casts to std::size_t. Without this check, -1
// would turn into the largest size there is, and 0 would ask for batches that hold nothing.
Result<> checkBatchSize() {
  if (bulkFlags().batchSize < 1) return fail("--batch-size takes a number of ids above 0");
  return {};
}

// The order matters: the flags are checked first, so a wrong one fails before standard input is
// consumed, and the id list is complete and checked before actInBatches gets it. A failure in any
// of these steps therefore leaves the quarantine untouched.
Result<> runBulk(cli::Command& cmd, const cli::Args& args, const BulkAction& action) {
  if (bulkFlags().accName.empty()) return fail("account name shouldn't be empty");
  if (auto ok = checkBatchSize(); !ok) return ok;
  // Many requests in a row: each is bounded by the client's exchange limit, not the whole run.
  if (auto context = runContext(cmd)) context->deadline = net::RunContext::Clock::time_point::max();
  auto ids = idsToActOn(cmd, args);
  if (!ids) return std::unexpected(ids.error());
  // Changes the list in place, and has to come before actInBatches, which cuts its batches from
  // what is left here.
  keepFirstOfEach(*ids);
  const BatchRun run{.action = action,
                     .account = bulkFlags().accName,
                     .batchSize = static_cast<std::size_t>(bulkFlags().batchSize),
                     .quiet = bulkFlags().quiet};
  return actInBatches(cmd, run, *ids);
}

// Builds both commands, which differ only in action, short help and example. Their flags write to
// the one bulkFlags() storage, so a default changed here changes for both.
std::unique_ptr<cli::Command> newBulkCmd(const BulkAction& action, std::string shortHelp,
                                         std::string example) {
  auto cmd = std::make_unique<cli::Command>(std::string(action.operation) + " ID... | -",
                                            std::move(shortHelp));
  cmd->longHelp =
      "Ids are given as arguments, or one a line on standard input with \"-\" (a line starting "
      "with a double quote holds one id written as a JSON string, as emails find -q prints an id "
      "that would not survive a line; with -0, each id ends with a NUL byte). They go in "
      "batches, one request each; the summary goes to standard error. An id already gone from "
      "the quarantine is named and counts as done.";
  // Checks only that something was given; what the arguments hold is left to idsToActOn, which can
  // then count on at least one.
  cmd->argsRule = [](const cli::Command&, const cli::Args& args) -> Result<> {
    if (args.empty()) return fail("requires at least 1 arg(s), only received 0");
    return {};
  };
  cmd->example = std::move(example);
  // Scripts read the ids and the lines of `emails find -q` from standard output.
  cmd->dataOnlyOutput = true;
  // Takes the address of the account name, not its value: while the command is being built, -a has
  // not been parsed yet.
  cmd->completeArgs = emailIdsArguments(&bulkFlags().accName);
  cmd->manual.out = "nothing.";
  cmd->manual.err =
      "the `using socket:` line when the variable is set; progress while it is a terminal; "
      "`not in the quarantine: ID, ID` for ids already gone, which count as done; then "
      "`released N emails of ACCOUNT in M requests` (`deleted` for delete). On a failure, "
      "before the error, `released N emails of ACCOUNT in M requests before the failure; "
      "not acted on: ID, ID, ...`; when the failing request may have been acted on (a 5xx "
      "answer, or an exchange cut, timed out or interrupted), its ids are named apart: `... "
      "before the failure; not known whether acted on: ID, ...; not acted on: ID, ...` "
      "(the last part only when ids are left). Off a terminal, an id or name is written as "
      "`emails find -q` writes it, and as a JSON string also when it holds a space, `,` or "
      "`;`. With `--quiet`, only the lines of a failure.";
  cmd->flags()
      .addString(&bulkFlags().accName, "acc_name", 'a', "root",
                 "The account whose emails these are")
      .completeWith(accountNameValues());
  cmd->flags().addInt(&bulkFlags().batchSize, "batch-size", '\0',
                      static_cast<std::int64_t>(kDefaultBatchSize), "Ids per request");
  cmd->flags().addBool(&bulkFlags().null, "null", '0', false,
                       "Ids on standard input end with a NUL byte, not a line end");
  cmd->flags().addBool(&bulkFlags().quiet, "quiet", '\0', false,
                       "No progress and no summary; failures are still told");
  // The action is captured by reference and used long after this function has returned, so it must
  // outlive the command. A temporary BulkAction passed to newBulkCmd would leave the reference
  // dangling.
  cmd->run = [&action](cli::Command& self, const cli::Args& args) {
    return runBulk(self, args, action);
  };
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newEmailsReleaseCmd() {
  return newBulkCmd(kRelease, "Release emails by id",
                    "hv-cli emails release -a acme 51DC24076A852DFF 5A2B77F0C1D39E04\n"
                    "hv-cli emails find -a acme --sender @spam.example -q | "
                    "hv-cli emails release -a acme -");
}

std::unique_ptr<cli::Command> newEmailsDeleteCmd() {
  return newBulkCmd(kDelete, "Delete emails by id, for good",
                    "hv-cli emails delete -a acme --batch-size 200 - < ids.txt");
}

}  // namespace hv::cmd
