// The listing of quarantined emails that list, find, release|delete and completion share.
#include "cmd/listing.hpp"

#include <algorithm>

#include "cmd/answer.hpp"
#include "cmd/common.hpp"
#include "entity/accounts.hpp"
#include "net/url.hpp"

namespace hv::cmd {

// Requests the quarantined emails and the accounts, and decodes the answers into records.
// listEmails and fetchAccounts take the same path of building the URL, sending and decoding, and
// leave at the first failure with an error that names the step. accountKnown searches what
// fetchAccounts returns.
Result<EmailListing> listEmails(cli::Command& cmd, std::string_view account) {
  // The path always names "root"; the account to observe travels in the query only.
  net::Query query;
  if (!account.empty()) query.add("account_name", std::string(account));
  auto url = net::buildUrl({"/accounts/root/emails"}, query);
  if (!url) return failWrap("email list request build: ", url.error());
  auto answer = sendExpectingOk(cmd, makeRequest("GET", std::move(*url), runContext(cmd)),
                                "email list request send: ");
  if (!answer) return std::unexpected(answer.error());
  // The texts of the emails live in the arena, so the two travel together and a caller must keep
  // the arena for as long as it reads the emails.
  EmailListing listing{std::make_shared<json::Arena>(), std::make_shared<entity::Emails>()};
  if (auto decoded = decodeBody(**answer, *listing.emails, *listing.arena); !decoded) {
    return failWrap("email list response body decode: ", decoded.error());
  }
  return listing;
}

Result<entity::Accounts> fetchAccounts(cli::Command& cmd, std::string_view what) {
  const std::string name(what);
  auto url = net::buildUrl({"/accounts"});
  if (!url) return failWrap(name + " request build: ", url.error());
  auto answer = sendExpectingOk(cmd, makeRequest("GET", std::move(*url), runContext(cmd)),
                                name + " request send: ");
  if (!answer) return std::unexpected(answer.error());
  entity::Accounts accounts;
  if (auto decoded = decodeBody(**answer, accounts); !decoded) {
    return failWrap(name + " response body decode: ", decoded.error());
  }
  return accounts;
}

// A failed request comes back as an error, not as false. A missing list means false, null items
// are passed over, and the name must match exactly, case included.
Result<bool> accountKnown(cli::Command& cmd, std::string_view account) {
  auto accounts = fetchAccounts(cmd, "account list");
  if (!accounts) return std::unexpected(accounts.error());
  if (!accounts->Items) return false;
  return std::ranges::any_of(*accounts->Items, [&](const auto& item) {
    return item && std::string_view(item->Name) == account;
  });
}

}  // namespace hv::cmd
