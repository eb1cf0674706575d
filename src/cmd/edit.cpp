// edit under settings (an account's quarantine settings) and emails (release or delete emails).
#include <string>

#include "cli/command.hpp"
#include "cmd/answer.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"
#include "entity/accounts.hpp"
#include "entity/emails.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "net/url.hpp"
#include "render/layouts.hpp"

namespace hv::cmd {

namespace {

// Applies one operation to a set of emails; the identifiers and the operation travel both in the
// query and in the body.
Result<> editEmails(cli::Command& cmd, const std::string& account, const std::string& input) {
  entity::EmailInputUpdate update;
  if (auto read = json::readWhole(input, update); !read) {
    return failWrap("emails edit template unmarshal input: ", read.error());
  }
  net::Query query;
  if (update.IDs) {
    for (const std::string& id : *update.IDs) query.add("ids", id);
  }
  query.add("operation", update.Operation);
  auto url = net::buildUrl({"/accounts/", net::Segment{account}, "/emails"}, query);
  if (!url) return failWrap("emails edit request build: ", url.error());

  auto answer = sendExpectingOk(
      cmd, makeRequest("PUT", std::move(*url), runContext(cmd), json::compact(update)),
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
  if (auto read = json::readWhole(input, settings); !read) {
    return failWrap("settings edit unmarshal input: ", read.error());
  }
  auto url = net::buildUrl({"/accounts/", net::Segment{account}, "/settings"});
  if (!url) return failWrap("settings edit request build: ", url.error());

  auto answer = sendExpectingOk(
      cmd, makeRequest("PUT", std::move(*url), runContext(cmd), json::compact(settings)),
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
  auto input = inputText(flags.editInput, runContext(cmd));
  if (!input) return std::unexpected(input.error());
  if (!json::isValid(*input)) return fail("json format expected");
  switch (groupOf(cmd)) {
    case Group::kEmails:
      return editEmails(cmd, flags.editAccName, *input);
    case Group::kSettings:
      return editSettings(cmd, flags.editAccName, *input);
    default:
      return fail("edit: not placed under a group it serves");
  }
}

}  // namespace

std::unique_ptr<cli::Command> newBaseEditCmd() {
  auto cmd = std::make_unique<cli::Command>("edit", "An edit subcommand");
  cmd->flags().addString(&flagValues().editInput, "input", 'i', "", "An input representation");
  cmd->flags().addString(&flagValues().editAccName, "acc_name", 'a', "root",
                         "An account name which you edit");
  cmd->preRun = [](cli::Command& self, const cli::Args&) { return self.markFlagRequired("input"); };
  cmd->run = runEdit;
  return cmd;
}

}  // namespace hv::cmd
