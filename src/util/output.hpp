// The process's buffered standard output. Everything meant for stdout goes through it, so partial
// output can be flushed in front of an error and a failed write is reported, not lost.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace hv::util {

class Output {
 public:
  explicit Output(int fd, std::string name);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Appends to the buffer, writing it out when it grows large. Once a write has failed every later
  // call fails with the same error and nothing more is written.
  Result<> write(std::string_view text);
  Result<> flush();

  // Whether the stream still takes output, asked without writing a byte: a closed stream, or a
  // full device, fails here as the first write would (and every later call with it). For a run
  // that must know before it acts that its answer can be printed.
  Result<> probe();

  // Whether the stream is shown as a terminal is (the escaped view) rather than given the exact
  // bytes, as a pipe or a file is: whether it is a terminal, unless HV_CLI_ESCAPE says "always"
  // (a pipe to a pager or to head reaches a terminal too) or "never". Decided once, when first
  // needed.
  bool terminal();

  // The shared standard output ("/dev/stdout") and standard error ("/dev/stderr").
  static Output& out();
  static Output& err();

  int fd() const { return fd_; }

  // For output read by a pager, which may quit before it has read everything: once it has left,
  // the rest is dropped without an error (the run goes on, and its outcome decides the exit
  // status), as it would be by a person who stopped reading.
  void letReaderLeave(bool allowed) { readerMayLeave_ = allowed; }

 private:
  Result<> writeAll(std::string_view text);

  int fd_;
  std::string name_;
  std::string buffer_;
  std::string failure_;
  bool readerMayLeave_ = false;
  bool readerLeft_ = false;
  enum class Kind : unsigned char { kUnknown, kTerminal, kOther } kind_ = Kind::kUnknown;
};

enum class EscapeSetting : unsigned char { kAuto, kAlways, kNever };

// HV_CLI_ESCAPE as a setting: "always", "auto" or "never" in any case; unset or empty is auto.
// Anything else counts as auto, and escapeSettingProblem() names it.
EscapeSetting escapeSetting();
// The same for a value as the variable holds it (nullptr: unset); nothing for an unknown value.
std::optional<EscapeSetting> parseEscapeSetting(const char* value);
// "HV_CLI_ESCAPE=<value>: expected always, auto or never" when the variable holds an unknown
// value, else empty.
std::string escapeSettingProblem();

}  // namespace hv::util
