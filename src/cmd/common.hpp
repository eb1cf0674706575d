// What the commands share: the program-wide flag variables, the run context the root hook leaves
// on the command, and the group a shared command sits under.
#pragma once

#include <memory>
#include <string>

#include "cli/command.hpp"
#include "net/context.hpp"
#include "net/http_client.hpp"

namespace hv::cmd {

// One variable per kind of flag; commands of the same kind share it (one process runs one command).
struct FlagValues {
  bool json = false;        // every `json` flag
  std::string listAccName;  // `acc_name` of the list commands
  std::string showAccName;  // `acc_name` of emails show
  std::string editInput;    // `input` of both edit commands
  std::string editAccName;  // `acc_name` of both edit commands
  std::string addInput;     // `input` of the three whitelist add commands
  std::string deleteInput;  // `input` of the three whitelist delete commands
};
FlagValues& flagValues();

// The run context stored by the root hook: carries the HTTP client, the deadline and the cancel.
using net::ContextPtr;

// The text of an `input` flag: "-" stands for all of standard input, any other value for itself.
// Reading standard input ends with `context` (its deadline, or an interruption).
Result<std::string> inputText(const std::string& flagValue, const ContextPtr& context);
// inputText, where running out of memory is an error too: "read standard input: out of memory".
Result<std::string> inputTextInMemory(const std::string& flagValue, const ContextPtr& context);
// Adds the required `input` flag (-i, a JSON text or "-") of edit, add and delete, read into
// `value`.
void addInputFlag(cli::Command& cmd, std::string& value, std::string usage);
ContextPtr runContext(cli::Command& cmd);
// The HTTP client the run context carries.
std::shared_ptr<net::HttpClient> httpClient(cli::Command& cmd);

// The group a command sits under in the tree. Shared run actions (list, edit, add, delete) pick
// their branch by it, so aliases (`accs`) and flags written before the group word change nothing.
enum class Group { kAccounts, kSettings, kEmails, kWlSenders, kWlRecipients, kWlAuthusers, kOther };
Group groupOf(const cli::Command& cmd);

}  // namespace hv::cmd
