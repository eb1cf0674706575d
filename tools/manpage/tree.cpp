// SYNOPSIS and COMMANDS, written from the command tree itself.
#include <algorithm>

#include "cli/flag.hpp"
#include "page.hpp"
#include "roff.hpp"

namespace hv::manpage {

namespace {

using cli::Command;
using cli::Flag;

// Walks the command tree to write two sections of the page. synopsisSection collects the runnable
// commands, sorts them by path and writes a line for each; commandsSection recurses through
// writeCommand in tree order, parents before children. Both take the line from synopsisOf, so a
// command reads the same in each, and both skip a hidden command with its whole subtree. An
// argument without a name makes either section fail as a whole.
bool takesArguments(const Command& cmd) {
  // Tries the rule on an empty list: a refusal means at least one argument is needed. Purely
  // optional arguments pass and count as none.
  return cmd.argsRule && !cmd.argsRule(cmd, {});
}

// The manual's wording wins over the use line. The result starts with a blank, or is empty, so
// synopsisOf can append it as it is.
Result<std::string> argumentsOf(const Command& cmd) {
  if (!cmd.manual.arguments.empty()) return " \\fI" + roff(cmd.manual.arguments) + "\\fR";
  const std::size_t blank = cmd.use.find(' ');
  if (blank != std::string::npos) {
    // Built by appending: g++ 12 -O3 warns falsely on " " + std::string.
    std::string text = " ";
    text += roff(std::string_view(cmd.use).substr(blank + 1));
    return text;
  }
  if (takesArguments(cmd)) {
    return fail(pathBelowRoot(cmd) + ": its arguments have no name (in its use line or manual)");
  }
  return std::string();
}

// The command path, its required flags with their values, [flags] when it has others, and its
// positional arguments.
Result<std::string> synopsisOf(Command& cmd) {
  // A command's own pre-run only marks its required flags; running it shows which they are.
  if (cmd.preRun) (void)cmd.preRun(cmd, {});
  std::string line = "\\fB" + roff(cmd.commandPath()) + "\\fR";
  bool optional = false;
  for (const Flag* flag : cmd.flags().sorted()) {
    if (flag->name == "help") continue;
    if (!flag->required) {
      optional = true;
      continue;
    }
    const std::string& value = flag->valueName.empty() ? flag->name : flag->valueName;
    line += " \\fB\\-\\-" + roff(flag->name) + "\\fR";
    // A boolean flag is complete without a value. A required string flag `account` with no value
    // name gives `--account account`.
    if (flag->type != cli::FlagType::kBool) line += " \\fI" + roff(value) + "\\fR";
  }
  if (optional) line += " [\\fIflags\\fR]";
  auto arguments = argumentsOf(cmd);
  if (!arguments) return std::unexpected(arguments.error());
  return line + *arguments;
}

void writeFlag(std::string& page, const Flag& flag) {
  page += ".TP\n";
  if (flag.shorthand != '\0') page += "\\fB\\-" + std::string(1, flag.shorthand) + "\\fR, ";
  page += "\\fB\\-\\-" + roff(flag.name) + "\\fR";
  if (!flag.typeWord().empty()) page += " \\fI" + roff(flag.typeWord()) + "\\fR";
  page += "\n";
  std::string help = flag.help.empty() ? std::string() : roff(flag.help);
  if (!flag.defaultIsZero) {
    std::string shown = flag.defaultText;
    // Quoted before roff() runs, so the added quotes are escaped too: a default of abc shows as
    // (default "abc").
    if (flag.type == cli::FlagType::kString) shown.insert(0, 1, '"').push_back('"');
    if (!help.empty()) help += ' ';
    help += "(default ";
    help += roff(shown);
    help += ')';
  }
  if (flag.required) help += help.empty() ? "(required)" : " (required)";
  page += help.empty() ? "No description." : help;
  page += '\n';
}

Result<> writeCommand(std::string& page, Command& cmd) {
  if (cmd.hidden) return {};
  if (cmd.parent()) {
    page += ".SS " + roff(cmd.commandPath()) + "\n";
    if (cmd.run) {
      // Has to come before the flags below: synopsisOf runs the pre-run that sets `required`,
      // which writeFlag reads.
      auto synopsis = synopsisOf(cmd);
      if (!synopsis) return std::unexpected(synopsis.error());
      page += *synopsis + "\n";
    } else {
      page += "\\fB" + roff(cmd.commandPath()) + "\\fR \\fIcommand\\fR\n";
    }
    page += ".PP\n";
    page += roff(cmd.shortHelp.empty() ? "No description." : cmd.shortHelp) + "\n";
    if (auto text = preformatted(cmd.longHelp); !text.empty()) page += ".PP\n" + text;
    if (!cmd.aliases.empty()) {
      std::string aliases;
      for (const auto& alias : cmd.aliases) aliases += (aliases.empty() ? "" : ", ") + alias;
      page += ".PP\nAliases: " + roff(aliases) + "\n";
    }
    if (auto text = preformatted(cmd.example); !text.empty()) {
      page += ".PP\nExample:\n.RS 4\n" + text + ".RE\n";
    }
    if (!cmd.flags().empty()) {
      page += ".PP\nFlags:\n.RS 4\n";
      for (const Flag* flag : cmd.flags().sorted()) writeFlag(page, *flag);
      page += ".RE\n";
    }
  }
  for (const auto& child : cmd.children()) {
    if (auto written = writeCommand(page, *child); !written) return written;
  }
  return {};
}

void collectRunnable(Command& cmd, std::vector<Command*>& out) {
  if (cmd.hidden) return;
  // The root is left out even if it can run, and its path below itself would be empty.
  if (cmd.run && cmd.parent()) out.push_back(&cmd);
  for (const auto& child : cmd.children()) collectRunnable(*child, out);
}

}  // namespace

std::vector<Command*> runnableCommands(Command& root) {
  std::vector<Command*> out;
  collectRunnable(root, out);
  return out;
}

std::string pathBelowRoot(const Command& cmd) {
  const std::string path = cmd.commandPath();
  const std::size_t blank = path.find(' ');
  // Cuts at the first blank, so `hv-cli emails list` gives `emails list`; the root gives an empty
  // string.
  return blank == std::string::npos ? std::string() : path.substr(blank + 1);
}

Result<std::string> synopsisSection(Command& root) {
  std::vector<Command*> commands = runnableCommands(root);
  // A path sorts before any longer path that begins with it, so a parent precedes its subcommands.
  std::sort(commands.begin(), commands.end(),
            [](const Command* a, const Command* b) { return a->commandPath() < b->commandPath(); });
  std::string section = ".SH SYNOPSIS\n.nf\n";
  for (Command* cmd : commands) {
    auto line = synopsisOf(*cmd);
    if (!line) return std::unexpected(line.error());
    section += *line + "\n";
  }
  return section + ".fi\n";
}

Result<std::string> commandsSection(Command& root) {
  std::string section = ".SH COMMANDS\n";
  if (auto written = writeCommand(section, root); !written) return std::unexpected(written.error());
  return section;
}

}  // namespace hv::manpage
