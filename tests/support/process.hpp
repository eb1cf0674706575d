// Running the built hv-cli (or any program) as a child process with a clean environment, its
// standard output and error captured separately and completely, under a time limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace hv::test {

class ScriptedServer;

using Ms = std::chrono::milliseconds;

struct RunOptions {
  std::string program = HV_CLI_BINARY;  // a path; it is not looked up in PATH
  std::vector<std::string> args;        // after argv[0]
  std::optional<std::string> argv0;     // default: the program's file name ("hv-cli")
  // The whole environment is PATH=/usr/bin:/bin and PAGER= (no pager) plus these (which may
  // override both); nothing is inherited, so a variable not named here is unset in the child.
  std::map<std::string, std::string> env;
  std::optional<std::string> input;       // standard input; /dev/null when absent
  std::optional<std::string> stdoutPath;  // standard output to this file (e.g. /dev/full)
  // Standard output or error on a pseudo-terminal of its own instead of a pipe, as a person at a
  // terminal has it. Raw mode, so the bytes are collected exactly as written.
  bool stdoutTerminal = false;
  bool stderrTerminal = false;
  // A descriptor of the test handed to the child as its standard input, output or error instead
  // (a pipe the test keeps open, fills or leaves unread); -1: as above. The test keeps its own.
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  std::vector<int> closed;    // standard descriptors (0, 1, 2) the child starts without
  Ms timeout{20'000};         // then the child is killed with SIGKILL
  bool failOnTimeout = true;  // a timeout fails the test
};

struct RunResult {
  std::string out;
  std::string err;
  std::optional<int> exitCode;  // set when the child exited
  std::optional<int> signal;    // set when a signal ended it
  bool timedOut = false;
  Ms elapsed{0};  // from start until the child ended

  // "exit status 1", "signal 2 (Interrupt)", with "after timeout" when it was killed.
  std::string describe() const;
};

void PrintTo(const RunResult& result, std::ostream* out);

// A started child. Output is collected from the start by a thread of its own, so a child writing
// a lot never blocks and the test can meanwhile do other things (wait for its request, signal it).
class Process {
 public:
  // Throws std::system_error when the program cannot be started.
  static Process start(RunOptions options);
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  // Kills the child (and its process group) if it still runs.
  ~Process();

  pid_t pid() const;
  // Safe from any thread, also after the child has ended (then it does nothing).
  void signal(int sig) const;
  // Waits until the child has a handler of its own for `sig` (so it has got past the point where
  // it installs one); false if it has not within `timeout`, or has ended.
  bool waitUntilCatching(int sig, Ms timeout) const;
  // Waits until the child sleeps in a system call (a write to a full pipe, a read of an empty one).
  bool waitUntilSleeping(Ms timeout) const;
  // Waits for the end of the child and of its output. Call once.
  RunResult wait();

 private:
  struct State;
  explicit Process(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

RunResult run(RunOptions options);

// Options for the built hv-cli; with a server, HV_CLI_QUARANTINE_SOCKET_ADDR names its socket.
RunOptions cliOptions(std::vector<std::string> args);
RunOptions cliOptions(const ScriptedServer& server, std::vector<std::string> args);
// HV_CLI_QUARANTINE_SOCKET_ADDR set to any path (missing, dead socket, regular file, "").
RunOptions cliOptions(const std::string& socketPath, std::vector<std::string> args);
RunResult runCli(std::vector<std::string> args);
RunResult runCli(const ScriptedServer& server, std::vector<std::string> args);
// /bin/sh -c script, for tests of the harness itself and for odd set-ups.
RunOptions shellOptions(std::string script);

}  // namespace hv::test
