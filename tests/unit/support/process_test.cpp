/*
 * Runs small shell scripts through run() or Process and compares the exit code or signal and the
 * two captured output streams with exact expectations. Each script is built so that one property
 * of the runner decides the result, such as terminal setup, killing a group or clearing the
 * environment. Failures that the runner itself reports are caught with the gtest-spi macros.
 */
#include "support/process.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "support/expect.hpp"
#include "support/temp_files.hpp"

namespace hv::test {
namespace {

using std::chrono::milliseconds;

TEST(Process, SeparatesOutputsAndReportsExitStatus) {
  const RunResult result = run(shellOptions("printf 'out\\tput \\n'; printf 'err\\n' >&2; exit 3"));
  expectOutcome(result, 3, "out\tput \n", "err\n");
  EXPECT_FALSE(result.signal);
}

TEST(Process, PutsEitherStreamOnATerminalThatPassesBytesUnchanged) {
  const std::string script =
      "for fd in 1 2; do if test -t $fd; then printf 'tty\\n' >&$fd; "
      "else printf 'pipe\\n' >&$fd; fi; done; head -c 100000 /dev/zero | tr '\\0' x";
  // A terminal in its default mode would turn "\n" into "\r\n", so the exact match shows that
  // output processing is off.
  RunOptions options = shellOptions(script);
  options.stdoutTerminal = true;
  expectOutcome(run(options), 0, "tty\n" + std::string(100'000, 'x'), "pipe\n");
  options.stdoutTerminal = false;
  options.stderrTerminal = true;
  expectOutcome(run(options), 0, "pipe\n" + std::string(100'000, 'x'), "tty\n");
}

TEST(Process, ReportsTheSignalThatEndedTheChild) {
  const RunResult result = run(shellOptions("kill -TERM $$"));
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_FALSE(result.exitCode);
  EXPECT_EQ(result.describe(), "signal 15 (Terminated)");
}

TEST(Process, KillsTheChildAndItsGroupAfterTheTimeLimit) {
  // The background sleep inherits the output stream, so killing only the shell would leave that
  // stream open for up to 30 seconds.
  RunOptions options = shellOptions("sleep 30 & printf started; wait");
  options.timeout = milliseconds(200);
  // With this off, the timeout shows only in the result; with it on, as below, run() also adds a
  // test failure.
  options.failOnTimeout = false;
  const RunResult result = run(options);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.out, "started");

  options.failOnTimeout = true;
  EXPECT_NONFATAL_FAILURE(run(options), "killed after its time limit of 200 ms");
}

TEST(Process, FeedsStandardInput) {
  // The "|" marks where the first cat met end of input; the second finds nothing left.
  RunOptions options = shellOptions("cat; printf '|'; cat");
  options.input = "line one\nline two";
  expectOutcome(run(options), 0, "line one\nline two|", "");
  // Without input the child reads an empty standard input rather than the test's own.
  expectOutcome(run(shellOptions("cat")), 0, "", "");
}

TEST(Process, CollectsLargeOutputOnBothStreamsWithoutDeadlock) {
  constexpr std::size_t kSize = 3'000'000;
  // Standard error is filled completely before standard output starts, so a parent that drained
  // one stream after the other would block along with the child.
  RunOptions options = shellOptions(
      "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o");
  options.input = std::string(kSize, 'i');  // not read: the child ends before taking it
  const RunResult result = run(options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::string(kSize, 'o'));
  EXPECT_EQ(result.err, std::string(kSize, 'e'));
}

TEST(Process, StartsFromACleanEnvironment) {
  ::setenv("HV_CLI_QUARANTINE_SOCKET_ADDR", "/leaked/from/the/test", 1);
  // The shell sets the filtered variables itself, and sorting makes the order predictable.
  RunOptions options = shellOptions("env | grep -v -e '^PWD=' -e '^SHLVL=' -e '^_=' | sort");
  options.env["EMPTY"] = "";
  options.env["HV_CLI_QUARANTINE_SOCKET_ADDR"] = "/tmp/x.sock";
  const RunResult result = run(options);
  ::unsetenv("HV_CLI_QUARANTINE_SOCKET_ADDR");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TEXT(result.out,
              "EMPTY=\nHV_CLI_QUARANTINE_SOCKET_ADDR=/tmp/x.sock\nPAGER=\nPATH=/usr/bin:/bin\n");
}

TEST(Process, RedirectsStandardOutputToAFile) {
  const TempDir dir = makeTempDir();
  RunOptions options = shellOptions("printf written; printf shown >&2");
  options.stdoutPath = (dir / "out.txt").string();
  expectOutcome(run(options), 0, "", "shown");
  EXPECT_EQ(readFile(dir / "out.txt"), "written");

  options = shellOptions("printf x || exit 7");
  // Every write to this device fails for lack of space, so exit code 7 proves that printf really
  // wrote there.
  options.stdoutPath = "/dev/full";
  EXPECT_EQ(run(options).exitCode, 7);
}

TEST(Process, TakesASignalWhileRunning) {
  // With exec, sleep takes over the shell's process, so the signal ends the very process that
  // wait() reports on.
  Process child = Process::start(shellOptions("printf ready; exec sleep 30"));
  child.signal(SIGINT);
  const RunResult result = child.wait();
  EXPECT_EQ(result.signal, SIGINT);
  child.signal(SIGINT);  // after the end: nothing happens
}

TEST(Process, FailsClearlyWhenTheProgramIsMissing) {
  RunOptions options;
  // A failed start arrives as an exception, not as an exit code like the shell's 127.
  options.program = "/nonexistent/program";
  EXPECT_THROW(run(options), std::system_error);
}

}  // namespace
}  // namespace hv::test
