// STANDARD OUTPUT AND STANDARD ERROR: what each command prints where, as the commands describe it.
// Scripts depend on it, so the page is not written while a command that runs lacks its description.
#include <algorithm>
#include <string>
#include <vector>

#include "page.hpp"
#include "roff.hpp"

namespace hv::manpage {

namespace {

constexpr std::string_view kPreamble =
    ".SH STANDARD OUTPUT AND STANDARD ERROR\n"
    "Results go to standard output, errors and a few short status lines to standard error. "
    "An error is written on standard error as \\fBError:\\fR, a space and the reason, which may "
    "run over several lines (an answer of the service quoted whole, suggestions for a mistyped "
    "command). A command name that does not exist is followed by the line \\fBRun "
    "\\(aqhv\\-cli \\-\\-help\\(aq for usage.\\fR\n"
    ".PP\n"
    "When \\fBHV_CLI_QUARANTINE_SOCKET_ADDR\\fR is set and not empty, a command first prints "
    "\\fBusing socket:\\fR, a space and the path on standard output, ahead of its results, JSON "
    "included, and also when it then fails (";
// Here come the commands whose standard output is data only.
constexpr std::string_view kPreambleAfterDataOnly =
    " print it, and \\fBinterrupting...\\fR, on standard error). Only "
    "mistakes in the command line itself (an unknown "
    "command or flag, a bad flag value, a wrong number of arguments) are reported before it. "
    "Help asked for with \\fB\\-h\\fR or \\fB\\-\\-help\\fR, and a group called without a "
    "command, print their help without it; the \\fBhelp\\fR command prints it first.\n"
    ".PP\n"
    "Help goes to standard output. The first SIGINT or SIGTERM prints \\fBinterrupting...\\fR "
    "on standard output.\n"
    ".PP\n"
    "Command by command, besides the lines above:\n";

std::string bold(const cli::Command& cmd) {
  return "\\fB" + roff(pathBelowRoot(cmd)) + "\\fR";
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<const cli::Command*>& commands) {
  std::string text;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i > 0) text += i + 1 == commands.size() ? " and " : ", ";
    text += bold(*commands[i]);
  }
  return text;
}

bool sameStreams(const cli::Command& a, const cli::Command& b) {
  return a.manual.out == b.manual.out && a.manual.err == b.manual.err;
}

// One entry for the commands that print alike, in the order the first of them has in the tree.
std::string describe(const std::vector<const cli::Command*>& commands) {
  std::string heading;
  for (const cli::Command* cmd : commands) heading += (heading.empty() ? "" : ", ") + bold(*cmd);
  const cli::Command::Manual& manual = commands.front()->manual;
  std::string text = ".TP\n" + heading + "\nStandard output: " + roffMarkdown(manual.out) + "\n";
  if (!manual.err.empty()) text += ".br\nStandard error: " + roffMarkdown(manual.err) + "\n";
  return text;
}

}  // namespace

Result<std::string> streamsSection(cli::Command& root) {
  std::vector<std::vector<const cli::Command*>> alike;
  std::vector<const cli::Command*> dataOnly;
  for (const cli::Command* cmd : runnableCommands(root)) {
    if (cmd->manual.out.empty()) {
      return fail(pathBelowRoot(*cmd) + ": what it writes to standard output is not described");
    }
    if (cmd->dataOnlyOutput) dataOnly.push_back(cmd);
    auto group = std::ranges::find_if(
        alike, [cmd](const auto& commands) { return sameStreams(*commands.front(), *cmd); });
    if (group == alike.end()) {
      alike.push_back({cmd});
    } else {
      group->push_back(cmd);
    }
  }
  std::string section(kPreamble);
  section += listed(dataOnly);
  section += kPreambleAfterDataOnly;
  for (const auto& commands : alike) section += describe(commands);
  return section;
}

}  // namespace hv::manpage
