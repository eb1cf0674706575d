// A run of hv-cli inside the test process, against the socket of a scripted server, where the run's
// limits (deadline, exchange limit, answer limits) are parameters instead of the fixed values.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/root.hpp"
#include "support/captured_output.hpp"
#include "support/temp_files.hpp"
#include "util/error.hpp"

namespace hv::test {

struct InProcessRun {
  Result<> result;
  std::string out;
  std::string err;
  std::chrono::steady_clock::duration elapsed;
};

inline InProcessRun runInProcess(const std::string& socketPath,
                                 const std::vector<std::string>& args,
                                 const cmd::RunSettings& settings) {
  EXPECT_EQ(::setenv("HV_CLI_QUARANTINE_SOCKET_ADDR", socketPath.c_str(), 1), 0);
  const TempDir dir;
  CapturedOutput out(dir, "out");
  CapturedOutput err(dir, "err");
  const auto started = std::chrono::steady_clock::now();
  Result<> result = cmd::run(args, settings, out.output(), err.output());
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ::unsetenv("HV_CLI_QUARANTINE_SOCKET_ADDR");
  return {std::move(result), out.text(), err.text(), elapsed};
}

}  // namespace hv::test
