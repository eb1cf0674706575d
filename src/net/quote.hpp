// Quoting of a text for error messages: double quotes around it, with backslash escapes for
// quotes, backslashes, control characters and bytes that are not valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace hv::net {

std::string quote(std::string_view text);

}  // namespace hv::net
