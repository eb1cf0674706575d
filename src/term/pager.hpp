// Long output on a terminal goes through a pager, as git and systemctl do it: `$HV_CLI_PAGER`,
// else `$PAGER`, else less (told `LESS=FRX` when LESS is unset, so output that fits the screen is
// not paged and stays on it). The pager is given the terminal's view of the output, already
// escaped and folded to the terminal's width, through a pipe; its standard input is never the
// terminal hv-cli reads from.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hv::util {
class Output;
}

namespace hv::term {

// The pager command the settings name, or none: `hvPager` when set (even empty), else `pager`
// when set, else "less" when `lessInstalled`. Empty (blanks only) or "cat" means no pager.
// nullptr stands for an unset variable.
std::optional<std::string> pagerCommand(const char* hvPager, const char* pager, bool lessInstalled);

// A running pager that has taken over the descriptor of an output. Ending it (finish, or the
// destructor) writes out what the output holds, gives the descriptor back to the terminal, and
// waits until the person has left the pager, so the shell's prompt never meets it on the screen.
class Pager {
 public:
  // Starts the pager for `out` when `out` is a terminal (a real one: a pipe is never paged, not
  // even when HV_CLI_ESCAPE asks for the terminal's view) and the settings name a pager. Null
  // when there is none, or when it could not be started: the output then goes to the terminal
  // directly.
  static std::unique_ptr<Pager> start(util::Output& out);

  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;
  ~Pager();

  void finish();

 private:
  Pager(util::Output& out, pid_t pid, int terminal, struct sigaction pipeAction);

  util::Output& out_;
  pid_t pid_;
  int terminal_;  // the terminal's descriptor, kept while the output writes to the pipe
  struct sigaction pipeAction_;
  bool finished_ = false;
};

}  // namespace hv::term
