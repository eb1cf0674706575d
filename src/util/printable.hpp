// Which characters a terminal shows as they are when text is quoted or made visible.
#pragma once

namespace hv::util {

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t c);

}  // namespace hv::util
