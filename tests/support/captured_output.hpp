// Standard output or error of an in-process run, kept in a scratch file so the program's own
// Output writes to a real descriptor.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_files.hpp"
#include "util/output.hpp"

namespace hv::test {

class CapturedOutput {
 public:
  CapturedOutput(const TempDir& dir, const char* name);
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  util::Output& output() { return output_; }
  // Everything written so far.
  std::string text();

 private:
  std::filesystem::path path_;
  int fd_;
  util::Output output_;
};

}  // namespace hv::test
