// The process's buffered standard output. Everything meant for stdout goes through it, so partial
// output can be flushed in front of an error and a failed write is reported, not lost.
#pragma once

#include <string>
#include <string_view>

#include "util/error.hpp"
#include "util/field_text.hpp"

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

  // Whether the stream is a terminal, rather than a pipe or a file that must get the exact bytes.
  // Asked of the system once, when first needed.
  bool terminal();

  // The shared standard output ("/dev/stdout") and standard error ("/dev/stderr").
  static Output& out();
  static Output& err();

 private:
  Result<> writeAll(std::string_view text);

  int fd_;
  std::string name_;
  std::string buffer_;
  std::string failure_;
  enum class Kind : unsigned char { kUnknown, kTerminal, kOther } kind_ = Kind::kUnknown;
};

// A line on `stream` that is a command's answer rather than a remark on it (the not-found notice,
// the defaults printed on standard error): written, like the command's own print routine does it,
// after what `before` holds and, on a terminal, shown as a value of its kind, but its failure is
// returned, since the run must not end as a success with its answer lost.
Result<> writeAnswerLine(Output& before, Output& stream, std::string_view text, FieldKind kind);

}  // namespace hv::util
