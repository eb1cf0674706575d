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
#include "term/field_text.hpp"
#include "util/error.hpp"

namespace hv::render {

// The JSON form on its way to a terminal, block by block: its strings shown as
// term::FieldKind::kJson says, so it stays JSON with the same value.
class TerminalJsonSink {
 public:
  explicit TerminalJsonSink(Sink out) : out_(out) {}
  Result<> write(std::string_view block);
  // After the last block.
  Result<> finish();

 private:
  Sink out_;
  term::TerminalJson json_;
  std::string shown_;
};

// The indented JSON form: one space before every line after the first, one tab per level, a
// final line feed. Written in large blocks, so a long listing needs no copy of its whole text.
template <class T>
Result<> renderJson(const T& record, Sink out) {
  if (!out.terminal()) return json::writeIndented(out, record, json::kOutputIndent);
  TerminalJsonSink shown(out);
  if (auto written = json::writeIndented(shown, record, json::kOutputIndent); !written) {
    return written;
  }
  return shown.finish();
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
