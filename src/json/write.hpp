// Writing records as JSON through their field tables (json/fields.hpp): compact for request bodies,
// indented for output. Strings are escaped so the text is safe to embed in HTML.
#pragma once

#include <string>
#include <string_view>

#include "json/detail/write_ops.hpp"
#include "json/fields.hpp"
#include "util/error.hpp"

namespace hv::json {

// The program's JSON output: prefix one space, one tab per level, ended by a line feed.
inline constexpr Indent kOutputIndent{" ", "\t", true};

// T is a record, a list of records, or any member type listed in json/fields.hpp.
template <class T>
void appendCompact(std::string& out, const T& value) {
  detail::Emitter emitter(out, nullptr);
  detail::writeValue(emitter, value);
}

template <class T>
std::string compact(const T& value) {
  std::string out;
  appendCompact(out, value);
  return out;
}

template <class T>
void appendIndented(std::string& out, const T& value, const Indent& indent) {
  detail::Emitter emitter(out, &indent);
  detail::writeValue(emitter, value);
  if (indent.finalLineFeed) out.push_back('\n');
}

template <class T>
std::string indented(const T& value, const Indent& indent = kOutputIndent) {
  std::string out;
  appendIndented(out, value, indent);
  return out;
}

// Writes the indented form to sink (anything with `Result<> write(std::string_view)`, such as
// hv::util::Output) in pieces as it is produced; returns the sink's first failure.
template <class T, class Sink>
Result<> writeIndented(Sink& sink, const T& value, const Indent& indent = kOutputIndent) {
  std::string buffer;
  Result<> status;
  detail::Emitter emitter(buffer, &indent);
  emitter.onFull([&] {
    if (status) status = sink.write(buffer);
    buffer.clear();
  });
  detail::writeValue(emitter, value);
  if (indent.finalLineFeed) buffer.push_back('\n');
  if (status) status = sink.write(buffer);
  return status;
}

// Appends text as a JSON string: quoted, with the escapes described in detail/write_ops.hpp.
void appendString(std::string& out, std::string_view text);

}  // namespace hv::json
