// Request URLs of the Activity Monitor client: an operation path resolved below the server's base
// URL by the reference-resolution rules of RFC 3986, working on the encoded text throughout so
// that escapes in path parameters (%2F) reach the service unchanged.
#pragma once

#include <string>
#include <string_view>

#include "util/error.hpp"

namespace hv::activity_monitor {

// The URL of an operation: `operationPath` (already escaped, starting with "/") is taken as the
// relative reference "." + operationPath and resolved against `server`; the server's query and
// fragment are dropped and `query` (already encoded) is appended after "?" when not empty.
Result<std::string> operationUrl(std::string_view server, std::string_view operationPath,
                                 std::string_view query = {});

// RFC 3986 section 5.2.4 on an encoded path: "." and ".." segments are applied and removed.
std::string removeDotSegments(std::string_view in);

}  // namespace hv::activity_monitor
