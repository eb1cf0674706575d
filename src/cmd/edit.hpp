// The request of emails edit, made from its input: shared with the checks that feed it any text.
#pragma once

#include <string>

#include "util/error.hpp"

namespace hv::cmd {

// Reads `input` as an EmailInputUpdate, gives the input up (empties it) once read, and returns the
// body; when `url` is not null, appends the query (form encoded: every "ids", then "operation").
// A failure to read, or to allocate, carries the reader's text, without the command's context.
Result<std::string> emailsEditRequest(std::string& input, std::string* url);

}  // namespace hv::cmd
