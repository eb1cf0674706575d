// The process's buffered standard output. Everything meant for stdout goes through it, so partial
// output can be flushed in front of an error and a failed write is reported, not lost.
#pragma once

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

  // The shared standard output ("/dev/stdout") and standard error ("/dev/stderr").
  static Output& out();
  static Output& err();

 private:
  Result<> writeAll(std::string_view text);

  int fd_;
  std::string name_;
  std::string buffer_;
  std::string failure_;
};

}  // namespace hv::util
