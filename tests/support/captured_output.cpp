/*
 * Creates or empties a scratch file, hands its descriptor to an Output, and reads the text back by
 * path once that Output is flushed.
 */
#include "support/captured_output.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace hv::test {

CapturedOutput::CapturedOutput(const TempDir& dir, const char* name)
    : path_(dir / name),
      fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
      output_(fd_, path_.string()) {}

CapturedOutput::~CapturedOutput() {
  if (fd_ >= 0) ::close(fd_);
}

std::string CapturedOutput::text() {
  (void)output_.flush();
  return readFile(path_);
}

}  // namespace hv::test
