// Plain text made into roff for the man page.
#pragma once

#include <string>
#include <string_view>

namespace hv::manpage {

// Text made safe for roff: no request or escape is triggered by the text itself, and hyphens,
// quotes and backslashes print as the ASCII characters a user would type.
std::string roff(std::string_view text);

// As roff(), with the `code` spans of Markdown in bold.
std::string roffMarkdown(std::string_view text);

// A block printed as written (.nf ... .fi): line breaks and tabs kept, trailing blanks and
// leading and trailing empty lines dropped. Empty when nothing is left.
std::string preformatted(std::string_view text);

}  // namespace hv::manpage
