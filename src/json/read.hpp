// Reading JSON into records through their field tables (json/fields.hpp). The text is parsed as a
// stream of tokens, without building a document, so large answers are read quickly and in little
// memory.
#pragma once

#include <memory>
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

// The same, with the texts of the record (json::Text, json::TextList) held by `arena`, which must
// outlive the record: a large input then costs no heap block per text.
template <class T>
Result<> readWhole(std::string_view text, T& target, Arena& arena) {
  return detail::parse(text, detail::targetOf(target), detail::Extent::Whole, &arena);
}

// Only the first JSON value of the text is read; whatever follows it is not examined.
template <class T>
Result<> readFirst(std::string_view text, T& target) {
  return detail::parse(text, detail::targetOf(target), detail::Extent::First);
}

// Reads the first JSON value of a text that arrives in pieces, such as an answer body, so the text
// is never held whole. Gives the same results and error texts as readFirst on the whole text; what
// follows the value is never looked at.
class FirstValueReader {
 public:
  template <class T>
  explicit FirstValueReader(T& target) : FirstValueReader(detail::targetOf(target), nullptr) {}
  // The texts of the record (json::Text) are views of bytes that `arena` holds: it must outlive
  // the record.
  template <class T>
  FirstValueReader(T& target, Arena& arena) : FirstValueReader(detail::targetOf(target), &arena) {}
  ~FirstValueReader();
  FirstValueReader(const FirstValueReader&) = delete;
  FirstValueReader& operator=(const FirstValueReader&) = delete;

  // Reads the next piece. True once the value is complete: nothing more is wanted. A failure is
  // final; every later call repeats it.
  Result<bool> feed(std::string_view piece);
  // The text has ended. Fails when the value is not complete ("unexpected end of JSON input").
  Result<> finish();

 private:
  FirstValueReader(detail::Target root, Arena* arena);

  std::unique_ptr<detail::FirstValueState> state_;
};

// Whether text is exactly one well-formed JSON value of any kind, white space around allowed.
bool isValid(std::string_view text);

enum class Token { Object, Array, String, Number, Boolean, Null };

// The kind of the first JSON token after white space. Fails with "EOF" when there is no token at
// all, and with the reader's syntax error when the first token is malformed.
Result<Token> firstToken(std::string_view text);

}  // namespace hv::json
