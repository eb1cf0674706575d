/*
 * Runs a child program and records its output, exit and running time. Process::start builds the
 * arguments, environment and pipes, spawns the child in its own process group, and starts a
 * collector thread. That thread alone feeds the input, drains both outputs, enforces the time
 * limit and reaps the child, using poll on the pipes and a pidfd. Process::wait joins the thread
 * before it reads the result, so the two need no lock for it. run, runCli and cliOptions are short
 * ways to the same path.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "support/scripted_server.hpp"
#include "support/text.hpp"

namespace hv::test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throwError(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe makePipe() {
  int fds[2];
  // Close-on-exec keeps these descriptors out of other children; a stray copy of a write end would
  // hold back the end of file the collector waits for.
  if (::pipe2(fds, O_CLOEXEC) != 0) throwError(errno, "pipe2");
  return {fds[0], fds[1]};
}

// Resets the variable to -1, so closing twice is harmless and the collector's loop sees the stream
// as finished.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pseudo-terminal as a pipe: the child writes to the terminal side, the test reads the other.
// Once the child has closed the terminal side, reading returns what is left and then fails with
// EIO, which the collector takes for the end like any other read error.
Pipe makeTerminal() {
  Pipe pty;
  pty.read = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.read < 0) throwError(errno, "posix_openpt");
  char name[128];
  if (::grantpt(pty.read) != 0 || ::unlockpt(pty.read) != 0 ||
      ::ptsname_r(pty.read, name, sizeof name) != 0) {
    // Saved first, because the close below may overwrite errno.
    const int error = errno;
    closeFd(pty.read);
    throwError(error, "pseudo-terminal set-up");
  }
  pty.write = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  if (pty.write < 0 || ::tcgetattr(pty.write, &mode) != 0) {
    const int error = errno;
    closeFd(pty.read);
    closeFd(pty.write);
    throwError(error, std::string("open ") + name);
  }
  ::cfmakeraw(&mode);
  ::tcsetattr(pty.write, TCSANOW, &mode);
  return pty;
}

// Called directly: this C library's header lacks C++ linkage for them.
int pidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int pidfdSendSignal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Writing to the stdin pipe of a child that has exited must not kill the test.
void ignoreSigpipeOnce() {
  static const bool done = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

}  // namespace

// Lives on the heap behind a unique_ptr, so the collector's pointer to it stays valid when the
// Process object is moved.
struct Process::State {
  RunOptions options;
  pid_t pid = -1;
  int pidfd = -1;
  Clock::time_point started;
  RunResult result;
  std::thread collector;
  bool waited = false;
  // Until the child is reaped its id, and so its process group's, cannot be reused.
  std::mutex reaping;
  bool reaped = false;

  ~State() {
    // Reached with a running thread when the test drops a Process without calling wait. Killing
    // the group lets the collector finish, and pidfd is closed only after the join because the
    // collector still polls and reaps through it.
    if (collector.joinable()) {
      killGroup();
      collector.join();
    }
    closeFd(pidfd);
  }

  void killGroup() {
    std::lock_guard lock(reaping);
    // A negative id addresses the whole process group, whose id equals the child's pid because of
    // the setpgroup call in start.
    if (!reaped) ::kill(-pid, SIGKILL);
  }

  void collect(int out, int err, int in);
};

void Process::State::collect(int out, int err, int in) {
  const auto deadline = started + options.timeout;
  std::string_view input = options.input ? std::string_view(*options.input) : std::string_view();
  bool exited = false;
  // Ends only when all pipes are closed and the child has exited. Output still in the pipes after
  // the exit is therefore read, and a descendant that keeps a pipe open holds the loop until the
  // time limit.
  while (out >= 0 || err >= 0 || in >= 0 || !exited) {
    pollfd fds[4];
    // Points from each poll slot back to the variable it came from, so closeFd can mark that very
    // stream as closed.
    int* owners[4];
    nfds_t count = 0;
    const auto watch = [&](int& fd, short events) {
      if (fd < 0) return;
      fds[count] = {fd, events, 0};
      owners[count++] = &fd;
    };
    watch(out, POLLIN);
    watch(err, POLLIN);
    watch(in, POLLOUT);
    const nfds_t pidIndex = count;
    // A pidfd becomes readable when its process exits. It takes the last slot, which keeps the
    // slots before pidIndex purely for pipes.
    if (!exited) fds[count++] = {pidfd, POLLIN, 0};

    const auto left = std::chrono::duration_cast<Ms>(deadline - Clock::now()).count();
    const int rc =
        ::poll(fds, count, result.timedOut ? 1000 : static_cast<int>(std::max<long>(left, 0)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) {
      if (result.timedOut) break;  // killed, yet something still holds the pipes open
      result.timedOut = true;
      killGroup();
      continue;
    }
    for (nfds_t i = 0; i < pidIndex; ++i) {
      if (fds[i].revents == 0) continue;
      int& fd = *owners[i];
      if (owners[i] == &in) {
        const ssize_t n = ::write(fd, input.data(), input.size());
        if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
        // A full pipe or an interrupted write is tried again on a later round. Other errors, such
        // as EPIPE from a child that closed its input, end the feeding. Empty input closes the
        // pipe on the first round, so the child reads end of file.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) closeFd(fd);
        continue;
      }
      char buffer[65536];
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n > 0) {
        (owners[i] == &out ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        closeFd(fd);
      }
    }
    if (!exited && pidIndex < count && fds[pidIndex].revents != 0) {
      exited = true;
      result.elapsed = std::chrono::duration_cast<Ms>(Clock::now() - started);
      // The child is gone: nobody will read the rest of its input.
      closeFd(in);
    }
  }
  closeFd(out);
  closeFd(err);
  closeFd(in);

  siginfo_t info{};
  {
    // Reaping frees the process id, so it and the flag must change under one lock; otherwise
    // killGroup could signal a group that has reused the number.
    std::lock_guard lock(reaping);
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) != 0) return;
    reaped = true;
  }
  if (info.si_code == CLD_EXITED) {
    result.exitCode = info.si_status;
  } else {
    result.signal = info.si_status;
  }
  // Applies when the loop was left after a timeout before the exit was seen; the time then
  // includes the blocking waitid.
  if (!exited) result.elapsed = std::chrono::duration_cast<Ms>(Clock::now() - started);
}

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

Process Process::start(RunOptions options) {
  ignoreSigpipeOnce();
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  const RunOptions& o = state->options;

  std::vector<std::string> argvText;
  // Without an explicit argv0 the child sees the bare file name, as "sh" for "/bin/sh".
  argvText.push_back(o.argv0.value_or(std::filesystem::path(o.program).filename().string()));
  argvText.insert(argvText.end(), o.args.begin(), o.args.end());
  // No pager: a terminal's output is read here, not by a person; a test of the pager names one.
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"PAGER", ""}};
  // Settings of the test replace the defaults. Nothing is inherited from the test process's own
  // environment, which keeps runs independent of the machine's variables.
  for (const auto& [name, value] : o.env) env[name] = value;
  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> argv;
  // Pointers are taken only now that argvText is complete, since a later push_back could move the
  // strings. posix_spawn needs the closing null in both arrays.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  const auto isClosed = [&](int fd) {
    return std::find(o.closed.begin(), o.closed.end(), fd) != o.closed.end();
  };
  Pipe out;
  // A pipe is made only for a stream that is neither closed nor redirected. Otherwise both ends
  // stay -1, which the collector treats as already finished.
  if (!o.stdoutPath && o.stdoutFd < 0 && !isClosed(STDOUT_FILENO)) {
    out = o.stdoutTerminal ? makeTerminal() : makePipe();
  }
  Pipe err;
  if (o.stderrFd < 0 && !isClosed(STDERR_FILENO)) {
    err = o.stderrTerminal ? makeTerminal() : makePipe();
  }
  Pipe in;
  if (o.input && o.stdinFd < 0 && !isClosed(STDIN_FILENO)) in = makePipe();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (isClosed(STDIN_FILENO)) {
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
  } else if (o.stdinFd >= 0) {
    // dup2 onto a different number gives a copy without close-on-exec, so the child keeps its
    // standard stream while the original descriptor closes at exec.
    posix_spawn_file_actions_adddup2(&actions, o.stdinFd, STDIN_FILENO);
  } else if (o.input) {
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  } else {
    // With no input given the child reads end of file at once and cannot consume the test runner's
    // own standard input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (isClosed(STDOUT_FILENO)) {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else if (o.stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, o.stdoutFd, STDOUT_FILENO);
  } else if (o.stdoutPath) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, o.stdoutPath->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  }
  if (isClosed(STDERR_FILENO)) {
    posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
  } else if (o.stderrFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, o.stderrFd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  }

  // A clean start: default signal handling, nothing blocked, a process group of its own so a
  // timeout can kill whatever the child started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals stay ignored across exec, so without this the child would inherit the ignored
  // SIGPIPE set by ignoreSigpipeOnce.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Zero makes the child the leader of a new group numbered like its pid, which killGroup depends
  // on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  state->started = Clock::now();
  const int rc = ::posix_spawn(&state->pid, o.program.c_str(), &actions, &attributes, argv.data(),
                               envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must give up the child's ends. While it held a write end, reading the output would
  // never reach end of file.
  closeFd(out.write);
  closeFd(err.write);
  closeFd(in.read);
  // posix_spawn returns the error number itself, so rc and not errno goes into the exception.
  if (rc != 0) {
    closeFd(out.read);
    closeFd(err.read);
    closeFd(in.write);
    throwError(rc, "start " + o.program);
  }
  state->pidfd = pidfdOpen(state->pid);
  if (state->pidfd < 0) {
    const int error = errno;
    ::kill(-state->pid, SIGKILL);
    ::waitpid(state->pid, nullptr, 0);
    throwError(error, "pidfd_open");
  }
  // The collector writes the input only as far as the pipe takes it, so it never blocks.
  if (in.write >= 0) ::fcntl(in.write, F_SETFL, O_NONBLOCK);
  State* raw = state.get();
  state->collector = std::thread(
      [raw, out = out.read, err = err.read, in = in.write] { raw->collect(out, err, in); });
  return Process(std::move(state));
}

pid_t Process::pid() const {
  return state_->pid;
}

void Process::signal(int sig) const {
  // Through the pidfd, so a recycled process id is never hit.
  pidfdSendSignal(state_->pidfd, sig);
}

namespace {

// A line of /proc/<pid>/status ("SigCgt:\t0000000000004002"), without its name; empty when the
// child is gone.
std::string statusField(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":")) return line.substr(name.size() + 1);
  }
  return "";
}

template <class Test>
bool pollUntil(Ms timeout, Test&& test) {
  // The test runs before the deadline is looked at, so it is tried at least once even with a
  // timeout of zero.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (test()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Ms(5));
  }
}

}  // namespace

// Lets a test hold back a signal until the child has its handler in place; before that, the
// default action of a signal like SIGINT would end the child.
bool Process::waitUntilCatching(int sig, Ms timeout) const {
  return pollUntil(timeout, [&] {
    const std::string mask = statusField(state_->pid, "SigCgt");
    if (mask.empty()) return false;
    // Signal n is bit n - 1 of the hexadecimal mask. In 4002 bits 1 and 14 are set, meaning
    // signals 2 (SIGINT) and 15 (SIGTERM); for SIGINT the shift by 1 gives 2001, whose lowest bit
    // is 1.
    return ((std::stoull(mask, nullptr, 16) >> (sig - 1)) & 1u) != 0;
  });
}

// Looks at the main thread's state only at the moment of each check, so a brief sleep during
// start-up also counts.
bool Process::waitUntilSleeping(Ms timeout) const {
  return pollUntil(timeout, [&] {
    const std::string state = statusField(state_->pid, "State");  // "\tS (sleeping)"
    const auto letter = state.find_first_not_of(" \t");
    return letter != std::string::npos && state[letter] == 'S';
  });
}

RunResult Process::wait() {
  // A second join on the same thread would throw, so a repeated call records a failure and returns
  // the stored result.
  if (state_->waited) {
    ADD_FAILURE() << "Process::wait called twice";
    return state_->result;
  }
  state_->waited = true;
  state_->collector.join();
  const RunResult& result = state_->result;
  // Tests that expect a timeout clear failOnTimeout and examine timedOut themselves.
  if (result.timedOut && state_->options.failOnTimeout) {
    std::string command = state_->options.program;
    for (const auto& arg : state_->options.args) command += " " + escaped(arg);
    ADD_FAILURE() << "child killed after its time limit of " << state_->options.timeout.count()
                  << " ms: " << command << "\nstdout so far: " << escaped(result.out)
                  << "\nstderr so far: " << escaped(result.err);
  }
  return result;
}

std::string RunResult::describe() const {
  std::string text;
  if (exitCode) {
    text = "exit status " + std::to_string(*exitCode);
  } else if (signal) {
    text = "signal " + std::to_string(*signal) + " (" + ::strsignal(*signal) + ")";
  } else {
    text = "no exit status";
  }
  if (timedOut) text += " after timeout";
  return text;
}

void PrintTo(const RunResult& result, std::ostream* out) {
  *out << result.describe() << ", stdout " << escaped(result.out) << ", stderr "
       << escaped(result.err);
}

RunResult run(RunOptions options) {
  // The temporary Process lives until the end of this statement, and wait returns a copy of the
  // result, so nothing refers to the destroyed state.
  return Process::start(std::move(options)).wait();
}

RunOptions cliOptions(std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  return options;
}

RunOptions cliOptions(const ScriptedServer& server, std::vector<std::string> args) {
  return cliOptions(server.socketPath(), std::move(args));
}

RunOptions cliOptions(const std::string& socketPath, std::vector<std::string> args) {
  RunOptions options = cliOptions(std::move(args));
  options.env["HV_CLI_QUARANTINE_SOCKET_ADDR"] = socketPath;
  return options;
}

RunResult runCli(std::vector<std::string> args) {
  return run(cliOptions(std::move(args)));
}

RunResult runCli(const ScriptedServer& server, std::vector<std::string> args) {
  return run(cliOptions(server, std::move(args)));
}

// The script is passed as one argument after -c, so the shell, not this code, splits and expands
// it.
RunOptions shellOptions(std::string script) {
  RunOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", std::move(script)};
  return options;
}

}  // namespace hv::test
