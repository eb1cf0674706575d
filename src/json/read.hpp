// Reading JSON into records through their field tables (json/fields.hpp). The text is parsed as a
// stream of tokens, without building a document, so large answers are read quickly and in little
// memory.
#pragma once

#include <string_view>

#include "json/detail/read_ops.hpp"
#include "json/fields.hpp"
#include "util/error.hpp"

namespace hv::json {

// T is a record, a std::vector<std::optional<Record>>, a std::vector<Record>, or any member type
// listed in json/fields.hpp. A top-level null leaves target as it was. On failure target may be
// partly filled and should be dropped.

// The text must hold exactly one JSON value, with nothing but white space around it.
template <class T>
Result<> readWhole(std::string_view text, T& target) {
  return detail::parse(text, detail::targetOf(target), detail::Extent::Whole);
}

// Only the first JSON value of the text is read; whatever follows it is not examined.
template <class T>
Result<> readFirst(std::string_view text, T& target) {
  return detail::parse(text, detail::targetOf(target), detail::Extent::First);
}

// Whether text is exactly one well-formed JSON value of any kind, white space around allowed.
bool isValid(std::string_view text);

enum class Token { Object, Array, String, Number, Boolean, Null };

// The kind of the first JSON token after white space. Fails with "EOF" when there is no token at
// all, and with the reader's syntax error when the first token is malformed.
Result<Token> firstToken(std::string_view text);

}  // namespace hv::json
