// Errors as values: every step that can fail returns hv::Result<T>; wrapping puts a fixed context
// in front of the cause's text, so the user reads "email list request send: <cause>".
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace hv {

// Failures a caller tells apart by more than their text; wrapping keeps the kind.
enum class ErrorKind {
  kOther,
  // The service answered a write (PUT, POST, DELETE) with a redirect, which was not followed.
  kRedirectedWrite,
};

struct Error {
  std::string text;
  // The text's line breaks and tabs are the program's own layout, shown as they stand on a
  // terminal too. Any other error text may carry text from outside, whose control characters a
  // terminal gets made visible.
  bool verbatim = false;
  ErrorKind kind = ErrorKind::kOther;
};

template <class T = void>
using Result = std::expected<T, Error>;

// Failing is the rare path: cold, the code that makes error texts is kept apart from the code
// every run executes, and a short run touches fewer pages of code.
[[gnu::cold]] inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected(Error{std::move(text)});
}

// An error whose line breaks and tabs are the layout of its text.
[[gnu::cold]] inline std::unexpected<Error> failVerbatim(std::string text) {
  return std::unexpected(Error{std::move(text), true});
}

// "prefix" + cause text; the prefix carries its own separator (usually ": ").
[[gnu::cold]] inline Error wrap(std::string_view prefix, const Error& cause) {
  std::string text;
  text.reserve(prefix.size() + cause.text.size());
  text.append(prefix).append(cause.text);
  return Error{std::move(text), cause.verbatim, cause.kind};
}

[[gnu::cold]] inline std::unexpected<Error> failWrap(std::string_view prefix, const Error& cause) {
  return std::unexpected(wrap(prefix, cause));
}

}  // namespace hv
