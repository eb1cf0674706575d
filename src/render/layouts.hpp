// The text layouts of the quarantine records, and their indented JSON form, written to a sink as
// they are produced. A value that cannot be shown stops the layout there: what came before it
// stays written and the error names the layout and what is missing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entity/accounts.hpp"
#include "entity/emails.hpp"
#include "entity/whitelist.hpp"
#include "json/write.hpp"
#include "render/sink.hpp"
#include "util/error.hpp"

namespace hv::render {

// The indented JSON form: one space before every line after the first, one tab per level, a
// final line feed. Written in large blocks, so a long listing needs no copy of its whole text.
template <class T>
Result<> renderJson(const T& record, Sink out) {
  return json::writeIndented(out, record, json::kOutputIndent);
}

Result<> renderAccountsItem(const entity::AccountItems& account, Sink out);
Result<> renderAccountsList(const entity::Accounts& accounts, Sink out);
Result<> renderEmailsItem(const entity::EmailDetail& email, Sink out);
Result<> renderEmailsList(const entity::Emails& emails, Sink out);
Result<> renderWhitelistSendersRecipients(const entity::WhitelistRecipients& whitelist, Sink out);

// The first value of a header field, or "[]" when the list is absent or empty.
std::string_view lenCheck(const std::optional<std::vector<std::string>>& values);

// text repeated count times.
std::string dasher(std::string_view text, std::size_t count);

}  // namespace hv::render
