// Output longer than the screen through a pager, as git does it.
#include "term/pager.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "term/rows.hpp"
#include "util/output.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): unistd.h declares it for GNU

namespace hv::term {

namespace {

constexpr std::string_view kBlanks = " \t\n";

bool onPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t end = std::min(rest.find(':'), rest.size());
    // Appended into room reserved first: g++ 12 reports false overlaps in the optimised copies
    // of a concatenation or an assignment here.
    std::string file;
    file.reserve(end + name.size() + 2);
    file.append(end == 0 ? std::string_view(".") : rest.substr(0, end));
    file += '/';
    file.append(name);
    if (::access(file.c_str(), X_OK) == 0) return true;
    if (end == rest.size()) return false;
    rest.remove_prefix(end + 1);
  }
}

// The words of a command a shell would read the same way (letters, digits and a few marks between
// blanks); nullopt for anything else, which the shell runs.
std::optional<std::vector<std::string>> plainWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : command) {
    const auto u = static_cast<unsigned char>(c);
    if (kBlanks.find(c) != std::string_view::npos) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               std::string_view("_./=:+,@%-").find(c) != std::string_view::npos) {
      word += c;
    } else {
      return std::nullopt;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Starts the command with `input` as its standard input and the signals a shell would give it;
// -1 when it could not be started.
pid_t spawn(const std::string& command, int input) {
  std::vector<std::string> words;
  bool search = true;
  if (auto plain = plainWords(command)) {
    words = std::move(*plain);
  } else {
    words = {"/bin/sh", "-c", command};
    search = false;
  }
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  sigset_t defaults;
  sigset_t none;
  sigemptyset(&defaults);
  sigemptyset(&none);
  for (const int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int failed = search
                         ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
                         : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed != 0 ? -1 : pid;
}

}  // namespace

std::optional<std::string> pagerCommand(const char* hvPager, const char* pager,
                                        bool lessInstalled) {
  std::string command;
  if (hvPager != nullptr) {
    command = hvPager;
  } else if (pager != nullptr) {
    command = pager;
  } else if (lessInstalled) {
    command = "less";
  }
  const std::size_t first = command.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::nullopt;
  command = command.substr(first, command.find_last_not_of(kBlanks) - first + 1);
  if (command == "cat") return std::nullopt;
  return command;
}

std::unique_ptr<Pager> Pager::start(util::Output& out) {
  if (!out.terminal() || ::isatty(out.fd()) != 1) return nullptr;
  const char* hvPager = std::getenv("HV_CLI_PAGER");
  const char* pager = std::getenv("PAGER");
  auto command =
      pagerCommand(hvPager, pager, hvPager == nullptr && pager == nullptr && onPath("less"));
  if (!command) return nullptr;
  // What the output holds belongs in front of the pager's screen.
  if (!out.flush()) return nullptr;

  // The output is folded to the terminal's width, which the pipe no longer tells.
  const std::string columns = std::to_string(terminalColumns(out.fd()));
  ::setenv("COLUMNS", columns.c_str(), 1);
  // Quit when it all fits one screen, keep escapes as they are (there are none but the program's
  // own), and leave the text on the screen.
  ::setenv("LESS", "FRX", 0);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
  const pid_t pid = spawn(*command, ends[0]);
  ::close(ends[0]);
  const int terminal = pid < 0 ? -1 : ::fcntl(out.fd(), F_DUPFD_CLOEXEC, 3);
  if (terminal < 0 || ::dup2(ends[1], out.fd()) < 0) {
    ::close(ends[1]);
    if (terminal >= 0) ::close(terminal);
    if (pid >= 0) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    return nullptr;
  }
  ::close(ends[1]);
  // A pager that quits early closes the pipe: the rest of the output is dropped, the run goes on
  // and its outcome decides the exit status.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &before);
  out.letReaderLeave(true);
  return std::unique_ptr<Pager>(new Pager(out, pid, terminal, before));
}

Pager::Pager(util::Output& out, pid_t pid, int terminal, struct sigaction pipeAction)
    : out_(out), pid_(pid), terminal_(terminal), pipeAction_(pipeAction) {}

Pager::~Pager() {
  finish();
}

void Pager::finish() {
  if (finished_) return;
  finished_ = true;
  // A failed write stays with the output, which reports it at the end.
  (void)out_.flush();
  // The last write end of the pipe closes here: the pager sees the end of the text.
  ::dup2(terminal_, out_.fd());
  ::close(terminal_);
  // The person is in the pager now: Ctrl-C and Ctrl-\ are its keys. hv-cli ends after it.
  struct sigaction ignore {};
  struct sigaction interrupt {};
  struct sigaction quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &interrupt);
  ::sigaction(SIGQUIT, &ignore, &quit);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  ::sigaction(SIGINT, &interrupt, nullptr);
  ::sigaction(SIGQUIT, &quit, nullptr);
  ::sigaction(SIGPIPE, &pipeAction_, nullptr);
}

}  // namespace hv::term
