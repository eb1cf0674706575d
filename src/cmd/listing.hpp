// The one listing request of quarantined emails, shared by every command that needs an account's
// emails: the request `emails list` sends, the one form of listing the service is known to answer.
#pragma once

#include <memory>
#include <string_view>

#include "cli/command.hpp"
#include "entity/accounts.hpp"
#include "entity/emails.hpp"
#include "json/text.hpp"
#include "util/error.hpp"

namespace hv::cmd {

// The records of one listing with the arena that holds their texts.
struct EmailListing {
  std::shared_ptr<json::Arena> arena;
  std::shared_ptr<entity::Emails> emails;
};

// GET /accounts/root/emails, with "account_name" only when `account` is not empty (empty: every
// account). Anything but 200 is "something went wrong: <status>"; failures carry the
// "email list request build: ", "email list request send: " and "email list response body decode: "
// contexts.
Result<EmailListing> listEmails(cli::Command& cmd, std::string_view account);

// GET /accounts, the one accounts list. `what` names the request in failures: "<what> request
// build: ", "<what> request send: ", "<what> response body decode: ".
Result<entity::Accounts> fetchAccounts(cli::Command& cmd, std::string_view what);

// Whether the service knows the account, by its accounts list (GET /accounts).
Result<bool> accountKnown(cli::Command& cmd, std::string_view account);

}  // namespace hv::cmd
