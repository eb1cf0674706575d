// emails show: one quarantined email with its header fields and body.
#include <string>

#include "cli/command.hpp"
#include "cmd/answer.hpp"
#include "cmd/commands.hpp"
#include "cmd/common.hpp"
#include "cmd/completion.hpp"
#include "entity/emails.hpp"
#include "net/url.hpp"
#include "render/layouts.hpp"
#include "term/field_text.hpp"
#include "util/output.hpp"
#include "util/quote.hpp"

namespace hv::cmd {

namespace {

Result<> runShow(cli::Command& cmd, const cli::Args& args) {
  const FlagValues& flags = flagValues();
  if (flags.showAccName.empty()) return fail("show account name shouldn't be empty");
  const std::string& id = args.at(0);
  auto url =
      net::buildUrl({"/accounts/", net::Segment{flags.showAccName}, "/emails/", net::Segment{id}});
  if (!url) return failWrap("emails show request build: ", url.error());

  // Not bound to the run context: an interruption lets the answer arrive and be printed, only the
  // client's own exchange limit ends a request that hangs.
  auto answer = sendForAnswer(cmd, makeRequest("GET", std::move(*url), nullptr),
                              "emails show request send: ");
  if (!answer) return std::unexpected(answer.error());
  net::Response& response = **answer;

  if (response.statusCode() == 404) {
    // The notice is this run's whole answer: one that cannot be written is reported, not lost
    // behind a success.
    return term::writeAnswerLine(cmd.out(), cmd.err(),
                                 "the requested email id = " + util::quote(id) + " is not found",
                                 term::FieldKind::kLine);
  }
  if (response.statusCode() != 200) {
    return fail("email show: something went wrong: status code " +
                std::to_string(response.statusCode()));
  }
  entity::EmailDetail email;
  if (auto decoded = decodeBody(response, email); !decoded) {
    return failWrap("emails show request decode: ", decoded.error());
  }
  return printRecord(cmd.out(), email, flags.json, render::renderEmailsItem,
                     "emails show request encode: ", "emails show template execute: ");
}

}  // namespace

std::unique_ptr<cli::Command> newShowCmd() {
  auto cmd = std::make_unique<cli::Command>("show", "A show subcommand");
  cmd->argsRule = cli::exactArgs(1);
  cmd->completeArgs = emailIdArgument(&flagValues().showAccName);
  cmd->flags()
      .addString(&flagValues().showAccName, "acc_name", 'a', "root",
                 "An account name which you edit settings")
      .completeWith(accountNameValues());
  cmd->flags().addBool(&flagValues().json, "json", '\0', false, "A json output representation");
  cmd->run = runShow;
  cmd->manual = {
      .arguments = "email-id",
      .out = "the email, or JSON with `--json`.",
      .err =
          "`the requested email id = \"ID\" is not found` when the service has no such email "
          "(the id quoted, with backslash escapes); the exit status is then 0 and nothing is "
          "printed on standard output."};
  cmd->pagesOutput = [](const cli::Command&) { return true; };
  return cmd;
}

}  // namespace hv::cmd
