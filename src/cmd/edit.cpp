// edit under settings (an account's quarantine settings) and emails (release or delete emails).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "cmd/answer.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"
#include "cmd/completion.hpp"
#include "cmd/edit.hpp"
#include "entity/accounts.hpp"
#include "entity/emails.hpp"
#include "json/read.hpp"
#include "json/text.hpp"
#include "json/write.hpp"
#include "net/url.hpp"
#include "render/layouts.hpp"
#include "util/out_of_memory.hpp"

namespace hv::cmd {

namespace {

// The query after the path: every "ids", then "operation", which is always there; the keys in
// ascending order, as a form is encoded.
void appendEmailsEditQuery(std::string& url, const entity::EmailInputUpdate& update) {
  std::size_t plain = url.size() + 1 + update.Operation.size() + 10;
  for (const json::Text& id : update.IDs) plain += id.size() + 5;
  // Room for the usual identifiers, so the query is not copied while it grows; escapes may still
  // need more.
  url.reserve(plain);
  url.push_back('?');
  for (const json::Text& id : update.IDs) {
    url.append("ids=");
    net::appendQueryValue(url, id);
    url.push_back('&');
  }
  url.append("operation=");
  net::appendQueryValue(url, update.Operation);
}

// The compact record, in a string sized for it once.
std::string emailsEditBody(const entity::EmailInputUpdate& update) {
  std::string body;
  std::size_t plain = update.Operation.size() + 32;
  for (const json::Text& id : update.IDs) plain += id.size() + 3;
  body.reserve(plain);
  json::appendCompact(body, update);
  return body;
}

}  // namespace

// A million identifiers are held three times at most: in the record, the query and the body.
Result<std::string> emailsEditRequest(std::string& input, std::string* url) {
  json::Arena arena;  // the record's texts: no heap block for each of a million identifiers
  entity::EmailInputUpdate update;
  if (auto read = json::readWhole(input, update, arena); !read) {
    return std::unexpected(read.error());
  }
  std::string().swap(input);
  std::string body = emailsEditBody(update);
  if (url != nullptr) appendEmailsEditQuery(*url, update);
  return body;
}

Result<EmailsEdit> emailsEdit(std::string_view account, const entity::EmailInputUpdate& update) {
  auto url = net::buildUrl({"/accounts/", net::Segment{account}, "/emails"});
  if (!url) return std::unexpected(url.error());
  appendEmailsEditQuery(*url, update);
  return EmailsEdit{std::move(*url), emailsEditBody(update)};
}

namespace {

// Applies one operation to a set of emails; the identifiers and the operation travel both in the
// query and in the body.
Result<> editEmails(cli::Command& cmd, const std::string& account, std::string input) {
  // The query is written straight after the path, so it is never copied; an account name that
  // cannot be a path segment is reported once the input has been read, in the usual order.
  auto url = orOutOfMemory([&] {
    return net::buildUrl({"/accounts/", net::Segment{account}, "/emails"});
  });
  // Running out of memory anywhere in making the request is a failure to read the input.
  auto body = orOutOfMemory([&] { return emailsEditRequest(input, url ? &*url : nullptr); });
  if (!body) return failWrap("emails edit template unmarshal input: ", body.error());
  if (!url) return failWrap("emails edit request build: ", url.error());

  auto answer =
      sendExpectingOk(cmd, makeRequest("PUT", std::move(*url), runContext(cmd), std::move(*body)),
                      "emails edit request send: ");
  if (!answer) return std::unexpected(answer.error());
  cmd.println("OK");
  return {};
}

// Replaces an account's settings and prints those the service now holds.
Result<> editSettings(cli::Command& cmd, const std::string& account, const std::string& input) {
  // Keys missing from the input keep these values, so the body always carries all four.
  entity::AccountItems settings;
  settings.Name = account;
  auto read = orOutOfMemory([&] { return json::readWhole(input, settings); });
  if (!read) return failWrap("settings edit unmarshal input: ", read.error());
  auto body = orOutOfMemory([&]() -> Result<std::string> { return json::compact(settings); });
  if (!body) return failWrap("settings edit marshal: ", body.error());
  auto url = net::buildUrl({"/accounts/", net::Segment{account}, "/settings"});
  if (!url) return failWrap("settings edit request build: ", url.error());
  // The settings are printed once they are made; an output that cannot take them is known now,
  // and then nothing is changed.
  if (auto writable = cmd.out().probe(); !writable) return writable;

  auto answer =
      sendExpectingOk(cmd, makeRequest("PUT", std::move(*url), runContext(cmd), std::move(*body)),
                      "settings edit request send: ");
  if (!answer) return std::unexpected(answer.error());

  entity::AccountItems saved;
  if (auto decoded = decodeBody(**answer, saved); !decoded) {
    return failWrap("settings edit response body decode: ", decoded.error());
  }
  util::Output& out = cmd.out();
  auto written = printed(out, [&] { return render::renderAccountsItem(saved, out); });
  if (!written) return failWrap("settings edit template execute: ", written.error());
  return {};
}

// The branch follows the group the command sits under, so flags written before the group word
// change nothing.
Result<> runEdit(cli::Command& cmd, const cli::Args&) {
  const FlagValues& flags = flagValues();
  if (flags.editAccName.empty()) return fail("account name shouldn't be empty");
  auto input = inputTextInMemory(flags.editInput, runContext(cmd));
  if (!input) return std::unexpected(input.error());
  if (!json::isValid(*input)) return fail("json format expected");
  switch (groupOf(cmd)) {
    case Group::kEmails:
      return editEmails(cmd, flags.editAccName, std::move(*input));
    case Group::kSettings:
      return editSettings(cmd, flags.editAccName, *input);
    default:
      return fail("edit: not placed under a group it serves");
  }
}

}  // namespace

std::unique_ptr<cli::Command> newBaseEditCmd() {
  auto cmd = std::make_unique<cli::Command>("edit", "An edit subcommand");
  addInputFlag(*cmd, flagValues().editInput, "An input representation");
  cmd->flags()
      .addString(&flagValues().editAccName, "acc_name", 'a', "root",
                 "An account name which you edit")
      .completeWith(accountNameValues());
  cmd->run = runEdit;
  return cmd;
}

std::unique_ptr<cli::Command> newSettingsEditCmd() {
  auto cmd = newBaseEditCmd();
  cmd->example = R"('{"name": "account_name", "limit_bytes": 12345, "state": "active|blocked"}')";
  cmd->manual.out = "the settings the service stored, as a table (there is no JSON form).";
  return cmd;
}

std::unique_ptr<cli::Command> newEmailsEditCmd() {
  auto cmd = newBaseEditCmd();
  cmd->example = R"('{"ids": ["email_id", "another_email_id"], "operation": "release|delete"}')";
  cmd->manual = {.arguments = {}, .out = "nothing.", .err = "`OK`."};
  return cmd;
}

}  // namespace hv::cmd
