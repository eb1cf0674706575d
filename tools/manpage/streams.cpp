// STANDARD OUTPUT AND STANDARD ERROR: what each command prints where. Scripts depend on it, so the
// page is not written while a command of the tree is missing here, or named here but gone.
#include <algorithm>
#include <array>
#include <vector>

#include "page.hpp"
#include "roff.hpp"

namespace hv::manpage {

namespace {

// Turns a table of fixed texts, one entry per command or group of like commands, into a single
// roff section. streamsSection first compares the table with the runnable commands collected from
// the command tree, in both directions, and returns an error at the first mismatch. Only then does
// it append describe's item for each entry to the preamble, in table order. The preamble is
// finished roff, while paths and descriptions are plain text escaped as they are written. Adding,
// renaming, hiding or removing a runnable command therefore needs a matching change in the table.
struct Streams {
  // Written as pathBelowRoot returns them, without the program's name, since streamsSection
  // compares the strings exactly. Commands with the same two texts share one entry and so one
  // heading, as `emails release` and `emails delete` do.
  std::vector<std::string_view> paths;
  std::string_view out;  // Markdown-like: `code` is set in bold
  // Empty when the command has nothing of its own to add on standard error; describe then leaves
  // that line out, and the preamble's general rules still hold.
  std::string_view err;
};

// The socket notice, errors, help and "interrupting..." are the same for all; see the preamble.
const std::array kStreams = {
    Streams{
        {"accounts list", "settings list"},
        "the accounts as a table (name, size limit, usage and state of each, then `Max Count`), "
        "or as JSON with `--json`.",
        ""},
    Streams{{"emails list"}, "the summaries of the emails, or JSON with `--json`.", ""},
    Streams{{"emails show"},
            "the email, or JSON with `--json`.",
            "`the requested email id = \"ID\" is not found` when the service has no such email "
            "(the id quoted, with backslash escapes); the exit status is then 0 and nothing is "
            "printed on standard output."},
    Streams{{"emails edit"}, "nothing.", "`OK`."},
    Streams{{"emails release", "emails delete"},
            "nothing.",
            "the `using socket:` line when the variable is set; progress while it is a terminal; "
            "`not in the quarantine: ID, ID` for ids already gone, which count as done; then "
            "`released N emails of ACCOUNT in M requests` (`deleted` for delete). On a failure, "
            "before the error, `released N emails of ACCOUNT in M requests before the failure; "
            "not acted on: ID, ID, ...`; when the failing request may have reached the service "
            "(the exchange was cut, timed out or interrupted), its ids are named apart: `... "
            "before the failure; not known whether acted on: ID, ...; not acted on: ID, ...` "
            "(the last part only when ids are left)."},
    Streams{{"emails find"},
            "a header line and one line per email (id, received date in UTC, size, account, "
            "sender, recipients, subject), tab-separated with tab, line feed, carriage return "
            "and backslash escaped on a pipe; the ids only with `-q`, the number with `-c`, one "
            "JSON object per line with `--json`; with `--dry-run` the requests it would send; "
            "nothing with `--release` or `--delete`.",
            "the `using socket:` line when the variable is set; `not in the quarantine any more, "
            "skipped: ID` for an email gone meanwhile; with `--release` or `--delete` the lines "
            "of `emails release` for each account."},
    Streams{{"settings edit"},
            "the settings the service stored, as a table (there is no JSON form).",
            ""},
    Streams{{"settings remove"}, "nothing.", "`OK`."},
    Streams{{"wl-authusers list", "wl-recipients list", "wl-senders list"},
            "the `EMAILS` and the `DOMAINS` of the whitelist, or JSON with `--json`.",
            ""},
    Streams{{"wl-authusers add", "wl-recipients add", "wl-senders add", "wl-authusers delete",
             "wl-recipients delete", "wl-senders delete"},
            "`OK`.",
            "for `add` with an empty input, the date, the time and `input shouldn't be empty`, "
            "without `Error:`; the exit status is 1."},
    Streams{{"so stats"}, "`{\"accounts\": `, the service's answer as it came, and `}`.", ""},
    Streams{{"so limit set"}, "nothing.", "`OK`."},
    Streams{
        {"so server-settings"}, "nothing.", "the default limits, the service's JSON as it came."},
    Streams{{"so server-settings set"},
            "`New server settings is:` and the new defaults as JSON indented by four spaces, or "
            "`Nothing to update, current limits is:` and the service's answer as it came.",
            ""},
    Streams{{"check quarantine", "check senders"},
            "one status line (`QUARANTINE` or `SENDERS`, the state, ` - `, what was found, and "
            "after ` | ` the performance data), then one line per account or sender object over "
            "a threshold; after a bad argument, the `Usage:` line. The exit status is the "
            "state: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.",
            "the `using socket:` line when the variable is set."},
    Streams{{"metrics"},
            "the Prometheus text format, or nothing with `--output`.",
            "the `using socket:` line when the variable is set; when the service fails, the "
            "error (`hv_quarantine_up 0` is still written) and the exit status is 1."},
    Streams{{"help"},
            "the help of the command named.",
            "for a command that does not exist, `Unknown help topic` and the usage; the exit "
            "status is still 0."},
    Streams{{"completion bash", "completion zsh", "completion fish", "completion powershell"},
            "the completion script.",
            "the `using socket:` line, which stays out of the script."},
};

// Already roff, so it must not go through roff(), which would print its font changes and escapes
// as text. Hyphens and apostrophes are escaped by hand here, and new text has to do the same. The
// last newline matters: the first entry's .TP is a request only at the start of a line.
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
    "included, and also when it then fails (\\fBemails find\\fR, \\fBemails release\\fR and "
    "\\fBemails delete\\fR print it, and \\fBinterrupting...\\fR, on standard error). Only "
    "mistakes in the command line itself (an unknown "
    "command or flag, a bad flag value, a wrong number of arguments) are reported before it. "
    "Help asked for with \\fB\\-h\\fR or \\fB\\-\\-help\\fR, and a group called without a "
    "command, print their help without it; the \\fBhelp\\fR command prints it first.\n"
    ".PP\n"
    "Help goes to standard output. The first SIGINT or SIGTERM prints \\fBinterrupting...\\fR "
    "on standard output.\n"
    ".PP\n"
    "Command by command, besides the lines above:\n";

// Builds one .TP item: the line after the request is the tag, and what follows is the indented
// body. Each piece ends in a newline so that the next request starts its own line.
std::string describe(const Streams& entry) {
  std::string heading;
  for (std::string_view path : entry.paths) {
    // Escaped path by path, with the font codes added outside roff() so that they keep their
    // effect. Two paths give `\fBemails release\fR, \fBemails delete\fR`, the comma in the normal
    // font.
    heading += (heading.empty() ? "" : ", ") + std::string("\\fB") + roff(path) + "\\fR";
  }
  std::string text = ".TP\n" + heading + "\nStandard output: " + roffMarkdown(entry.out) + "\n";
  // .br starts a new line within the same item; a .PP here would end the item's indentation.
  if (!entry.err.empty()) text += ".br\nStandard error: " + roffMarkdown(entry.err) + "\n";
  return text;
}

}  // namespace

// Passing both loops proves a one-to-one match between table and tree. The error names the first
// path that breaks it, and no partial section is returned.
Result<std::string> streamsSection(cli::Command& root) {
  std::vector<std::string> described;
  for (const Streams& entry : kStreams) {
    for (std::string_view path : entry.paths) described.emplace_back(path);
  }
  // Hidden commands and everything below them are absent from this list, as are groups that cannot
  // be run. A command that runs and also has subcommands counts by itself, which is why `so
  // server-settings` and `so server-settings set` each need an entry.
  std::vector<std::string> inTree;
  for (const cli::Command* cmd : runnableCommands(root)) inTree.push_back(pathBelowRoot(*cmd));
  for (const std::string& path : inTree) {
    // Counting, rather than finding, also catches duplicates: 0 means the command is missing from
    // the table, 2 that two entries claim it.
    if (std::count(described.begin(), described.end(), path) != 1) {
      return fail("the streams of \"" + path + "\" are not described once");
    }
  }
  for (const std::string& path : described) {
    // The loop above cannot see a path that only the table has, such as one left behind after a
    // rename, so the search is repeated the other way round.
    if (std::find(inTree.begin(), inTree.end(), path) == inTree.end()) {
      return fail("the streams of \"" + path + "\" are described, but it is not a command");
    }
  }
  std::string section(kPreamble);
  for (const Streams& entry : kStreams) section += describe(entry);
  return section;
}

}  // namespace hv::manpage
