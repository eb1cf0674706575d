// The request of emails edit, made from its input: shared with the checks that feed it any text.
#pragma once

#include <string>
#include <string_view>

#include "entity/emails.hpp"
#include "util/error.hpp"

namespace hv::cmd {

// Reads `input` as an EmailInputUpdate, gives the input up (empties it) once read, and returns the
// body; when `url` is not null, appends the query (form encoded: every "ids", then "operation").
// A failure to read, or to allocate, carries the reader's text, without the command's context.
Result<std::string> emailsEditRequest(std::string& input, std::string* url);

// The request of emails edit for `update` on `account`, as it is sent: the URL with its query and
// the compact body. Fails only when the account cannot be a path segment.
struct EmailsEdit {
  std::string url;
  std::string body;
};
Result<EmailsEdit> emailsEdit(std::string_view account, const entity::EmailInputUpdate& update);

}  // namespace hv::cmd
