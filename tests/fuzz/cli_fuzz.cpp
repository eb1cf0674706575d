// Arbitrary argument vectors (the input split at NUL bytes) run through hv-cli's whole command
// tree: resolution, flag parsing, argument rules, help, suggestions and the completion commands.
// The socket named by the environment does not exist, so every command that gets as far as the
// root hook stops there without a connection. Outputs go to memory files, checked and emptied
// after each run.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/root.hpp"
#include "fail_check.hpp"
#include "util/output.hpp"

namespace {

using hv::fuzz::failCheck;

constexpr std::size_t kMaxArgs = 64;

int memoryFile(const char* name) {
  int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) failCheck("memfd_create", name);
  return fd;
}

// Everything written to fd since the last call; the file is emptied.
std::string drain(int fd) {
  std::string text;
  off_t size = ::lseek(fd, 0, SEEK_END);
  text.resize(static_cast<std::size_t>(size));
  if (size > 0 && ::pread(fd, text.data(), text.size(), 0) != size) failCheck("pread", "");
  if (::ftruncate(fd, 0) != 0) failCheck("ftruncate", "");
  ::lseek(fd, 0, SEEK_SET);
  return text;
}

std::vector<std::string> splitArgs(std::string_view input) {
  std::vector<std::string> args;
  while (args.size() < kMaxArgs) {
    auto end = input.find('\0');
    args.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("HV_CLI_QUARANTINE_SOCKET_ADDR", "/nonexistent/hv-cli-fuzz.sock", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int outFd = memoryFile("hv-fuzz-stdout");
  static const int errFd = memoryFile("hv-fuzz-stderr");
  std::vector<std::string> args = size == 0
                                      ? std::vector<std::string>{}
                                      : splitArgs({reinterpret_cast<const char*>(data), size});

  hv::cmd::RunSettings settings;
  settings.startSignalWaiter = false;
  hv::Result<> outcome;
  {
    hv::util::Output out(outFd, "/dev/stdout");
    hv::util::Output err(errFd, "/dev/stderr");
    outcome = hv::cmd::run(args, settings, out, err);
  }
  const std::string out = drain(outFd);
  const std::string err = drain(errFd);

  // A failure is always reported.
  if (!outcome && err.find("Error: " + outcome.error().text) == std::string::npos) {
    failCheck("failure not reported on standard error", outcome.error().text + "\n---\n" + err);
  }
  // The hook cannot succeed without the socket, so its notice never comes before a success; only
  // the hidden completion command goes on without the service, and says why on standard error.
  const bool completingWithoutService =
      err.find("\ncompletion: uds client init: ") != std::string::npos;
  if (outcome && !completingWithoutService &&
      (out.starts_with("using socket:") || err.starts_with("using socket:"))) {
    failCheck("a command got past the root hook without a socket", out + "\n---\n" + err);
  }
  return 0;
}
