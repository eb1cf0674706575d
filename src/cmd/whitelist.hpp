// The three whitelists of the service (senders, recipients, authenticated users) and the steps that
// list, add and delete share on them.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "cmd/common.hpp"
#include "util/error.hpp"

namespace hv::cmd {

// "sender", "recipient" or "authuser": the whitelist a group manages, as named in the service's
// paths and in messages. Empty for a group that is not a whitelist group.
std::string_view whitelistKind(Group group);

// Fetches the whitelist at `url` ("<base>/whitelist/<kind>") with the run context and prints it as
// text or, with the `json` flag, as indented JSON.
Result<> listSendersRecipients(cli::Command& cmd, const std::string& url);

// Succeeds when the first JSON token of `input` opens an array. Only that token is looked at.
Result<> jsonType(std::string_view input);

// The body of add and delete: `input` read as a list of entries and written again. The input is
// given up (emptied) once read. With `emailsOnly` (add under wl-authusers), a list holding an entry
// of the type "domain" is refused. Errors carry the texts the commands report.
Result<std::string> whitelistEntriesBody(std::string& input, bool emailsOnly);

// Reads `input` as a list of entries, sends it re-encoded with POST to `url` with the run context
// and prints "OK" on a 200 answer. With `emailsOnly` (add under wl-authusers), a list holding an
// entry of the type "domain" is refused and nothing is sent. The input is given up once the body
// is made from it.
Result<> addSendersRecipients(cli::Command& cmd, std::string input, const std::string& url,
                              bool emailsOnly = false);

}  // namespace hv::cmd
