// An error text as a terminal is shown it: one line, long quoted URLs and long texts cut.
#pragma once

#include <string>
#include <string_view>

#include "term/charset.hpp"

namespace hv::term {

// An error text as a terminal is shown it: one line (kLine) without the final line end of an
// answer body it quotes, with a long quoted URL cut to its start and end and the number of bytes
// left out, and a text still long after that (a page the service sent) cut the same way.
std::string errorForTerminal(std::string_view text, Charset charset = Charset::kFromLocale);

}  // namespace hv::term
