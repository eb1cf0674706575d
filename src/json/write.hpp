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
  OutBuffer buffer(out);
  detail::Emitter emitter(buffer, nullptr);
  detail::writeValue(emitter, value);
  buffer.flush();
}

template <class T>
std::string compact(const T& value) {
  std::string out;
  appendCompact(out, value);
  return out;
}

template <class T>
void appendIndented(std::string& out, const T& value, const Indent& indent) {
  OutBuffer buffer(out);
  detail::Emitter emitter(buffer, &indent);
  detail::writeValue(emitter, value);
  if (indent.finalLineFeed) buffer.put('\n');
  buffer.flush();
}

template <class T>
std::string indented(const T& value, const Indent& indent = kOutputIndent) {
  std::string out;
  appendIndented(out, value, indent);
  return out;
}

// Writes the indented form to sink (anything with `Result<> write(std::string_view)`, such as
// hv::util::Output) in large blocks as it is produced; returns the sink's first failure, after
// which nothing more is handed to it.
template <class T, class Sink>
Result<> writeIndented(Sink& sink, const T& value, const Indent& indent = kOutputIndent) {
  struct Target {
    Sink& sink;
    Result<> status;
  } target{sink, {}};
  OutBuffer buffer(
      [](void* to, std::string_view block) {
        auto& t = *static_cast<Target*>(to);
        if (t.status) t.status = t.sink.write(block);
      },
      &target);
  detail::Emitter emitter(buffer, &indent);
  detail::writeValue(emitter, value);
  if (indent.finalLineFeed) buffer.put('\n');
  buffer.flush();
  return target.status;
}

// Appends text as a JSON string: quoted, with these escapes: quotation mark and backslash behind
// a backslash; \n, \r, \t; other bytes below 0x20 as \u00XX; "<", ">", "&" as \u003c, \u003e,
// \u0026 (safe inside HTML); U+2028 and U+2029 as \u2028 and \u2029; each byte that is not valid
// UTF-8 as \ufffd. Everything else, non-ASCII text included, as it is.
void appendString(std::string& out, std::string_view text);
// The same, into a buffer that gathers a long text from many pieces.
void appendString(OutBuffer& out, std::string_view text);

}  // namespace hv::json
