// list under every group: quarantined emails, accounts, or one of the three whitelists.
#include <algorithm>
#include <memory>
#include <optional>

#include "cli/command.hpp"
#include "cmd/answer.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"
#include "cmd/completion.hpp"
#include "cmd/listing.hpp"
#include "cmd/whitelist.hpp"
#include "entity/accounts.hpp"
#include "entity/emails.hpp"
#include "net/url.hpp"
#include "render/layouts.hpp"

namespace hv::cmd {

namespace {

Result<> printEmails(cli::Command& cmd) {
  const FlagValues& flags = flagValues();
  auto listing = listEmails(cmd, flags.listAccName);
  if (!listing) return std::unexpected(listing.error());
  // A large listing is not taken apart again: the process ends after printing it.
  keepUntilExit(listing->arena);
  keepUntilExit(listing->emails);
  return printRecord(cmd.out(), *listing->emails, flags.json, render::renderEmailsList,
                     "email list encode json request: ", "email list template execute: ");
}

// The service has no way to ask for one account, so `accounts list --acc_name NAME` asks for all
// of them and keeps only the items of that account; max_count stays as the service sent it. A
// user naming an account expects to see only that account, in text and in JSON alike.
void keepAccount(entity::Accounts& accounts, const std::string& name) {
  if (!accounts.Items) return;
  std::erase_if(*accounts.Items, [&](const std::optional<entity::AccountItems>& item) {
    return !item || item->Name != name;
  });
}

// Serves accounts list and settings list alike; only accounts list has `acc_name`.
Result<> listAccounts(cli::Command& cmd, bool filterByName) {
  const FlagValues& flags = flagValues();
  auto fetched = fetchAccounts(cmd, "account (settings) list");
  if (!fetched) return std::unexpected(fetched.error());
  entity::Accounts& accounts = *fetched;
  if (filterByName && !flags.listAccName.empty()) keepAccount(accounts, flags.listAccName);

  return printRecord(
      cmd.out(), accounts, flags.json, render::renderAccountsList,
      "account (settings) list encode json request: ", "account (settings) list emplate execute: ");
}

Result<> listWhitelist(cli::Command& cmd, Group group) {
  std::string url = net::baseUrl();
  url.append("/whitelist/").append(whitelistKind(group));
  return listSendersRecipients(cmd, url);
}

// The branch follows the group the command sits under, so `accs list` and flags written before the
// group word reach the same request as the usual command line.
Result<> runList(cli::Command& cmd, const cli::Args&) {
  switch (const Group group = groupOf(cmd)) {
    case Group::kEmails:
      return printEmails(cmd);
    case Group::kAccounts:
      return listAccounts(cmd, true);
    case Group::kSettings:
      return listAccounts(cmd, false);
    case Group::kWlSenders:
    case Group::kWlRecipients:
    case Group::kWlAuthusers:
      return listWhitelist(cmd, group);
    case Group::kOther:
      break;
  }
  return fail("list: not placed under a group it serves");
}

constexpr std::string_view kAccountsTable =
    "the accounts as a table (name, size limit, usage and state of each, then `Max Count`), or "
    "as JSON with `--json`.";

std::unique_ptr<cli::Command> newListCmd() {
  auto cmd = std::make_unique<cli::Command>("list", "A list subcommand");
  cmd->aliases = {"ls"};
  cmd->run = runList;
  cmd->pagesOutput = [](const cli::Command&) { return true; };
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newBaseListCmd() {
  auto cmd = newListCmd();
  cmd->flags().addBool(&flagValues().json, "json", '\0', false, "A json output representation");
  return cmd;
}

std::unique_ptr<cli::Command> newSettingsListCmd() {
  auto cmd = newBaseListCmd();
  cmd->manual.out = kAccountsTable;
  return cmd;
}

std::unique_ptr<cli::Command> newWhitelistListCmd() {
  auto cmd = newBaseListCmd();
  cmd->manual.out = "the `EMAILS` and the `DOMAINS` of the whitelist, or JSON with `--json`.";
  return cmd;
}

std::unique_ptr<cli::Command> newAccountsListCmd() {
  auto cmd = newBaseListCmd();
  cmd->flags()
      .addString(&flagValues().listAccName, "acc_name", 'a', "",
                 "An account name which you want to observe")
      .completeWith(accountNameValues());
  cmd->manual.out = kAccountsTable;
  return cmd;
}

std::unique_ptr<cli::Command> newEmailsListCmd() {
  auto cmd = newBaseListCmd();
  cmd->flags()
      .addString(
          &flagValues().listAccName, "acc_name", 'a', "",
          "An account name which you want to observe, leave it empty to list all emails within all "
          "accounts")
      .completeWith(accountNameValues());
  cmd->manual.out = "the summaries of the emails, or JSON with `--json`.";
  return cmd;
}

}  // namespace hv::cmd
