// hv-manpage: writes the hv-cli(1) manual page in roff, straight from the command tree the program
// itself runs, so the page never drifts from the commands, flags and help texts.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "cli/builtin.hpp"
#include "cli/command.hpp"
#include "cmd/root.hpp"
#include "net/socket_path.hpp"

namespace {

using hv::cli::Command;
using hv::cli::Flag;

// Text made safe for roff: no request or escape is triggered by the text itself, and hyphens,
// quotes and backslashes print as the ASCII characters a user would type.
std::string roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    switch (c) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      case '\'':
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      default:
        out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// Line breaks and tabs kept as written; trailing blanks and leading/trailing empty lines dropped.
std::string preformatted(std::string_view text) {
  std::string lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    lines.append(line).push_back('\n');
    start = end + 1;
  }
  auto first = lines.find_first_not_of('\n');
  if (first == std::string::npos) return {};
  auto last = lines.find_last_not_of('\n');
  return ".nf\n" + roff(std::string_view(lines).substr(first, last - first + 1)) + "\n.fi\n";
}

// "hv-cli settings remove <arg>": the parent's path and the command's whole use line.
std::string useLine(const Command& cmd) {
  return cmd.parent() ? cmd.parent()->commandPath() + " " + cmd.use : cmd.use;
}

void writeFlag(std::string& page, const Flag& flag) {
  page += ".TP\n";
  if (flag.shorthand != '\0') page += "\\fB\\-" + std::string(1, flag.shorthand) + "\\fR, ";
  page += "\\fB\\-\\-" + roff(flag.name) + "\\fR";
  if (!flag.typeWord().empty()) page += " \\fI" + roff(flag.typeWord()) + "\\fR";
  page += "\n";
  std::string help = flag.help.empty() ? std::string() : roff(flag.help);
  if (!flag.defaultIsZero) {
    std::string shown =
        flag.type == hv::cli::FlagType::kString ? "\"" + flag.defaultText + "\"" : flag.defaultText;
    help += (help.empty() ? "" : " ") + std::string("(default ") + roff(shown) + ")";
  }
  if (flag.required) help += (help.empty() ? "" : " ") + std::string("(required)");
  page += (help.empty() ? "No description." : help) + "\n";
}

void writeCommand(std::string& page, Command& cmd) {
  if (cmd.hidden) return;
  // A command's own pre-run only marks its required flags; running it shows which they are.
  if (cmd.preRun) (void)cmd.preRun(cmd, {});
  if (cmd.parent()) {
    page += ".SS " + roff(cmd.commandPath()) + "\n";
    page += ".B " + roff(useLine(cmd)) + (cmd.children().empty() ? "" : " \\fIcommand\\fR") + "\n";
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
  for (const auto& child : cmd.children()) writeCommand(page, *child);
}

std::string manPage(Command& root) {
  std::string page;
  page += ".TH HV\\-CLI 1 \"\" \"hv\\-cli\" \"User Commands\"\n";
  page += ".SH NAME\nhv\\-cli \\- " + roff(root.shortHelp) + "\n";
  page += ".SH SYNOPSIS\n.B hv\\-cli\n.I command\n.RI [ flags ]\n";
  page +=
      ".SH DESCRIPTION\n"
      ".B hv\\-cli\n"
      "administers the quarantine service of the Halvane mail filter on the local mail "
      "server: it lists, shows, releases and deletes quarantined emails, changes the "
      "quarantine settings of accounts, manages the sender, recipient and authenticated-user "
      "whitelists, and reads and sets sending limits through the service\\(aqs Activity "
      "Monitor.\n"
      ".PP\n"
      "Each run sends one HTTP/1.1 request (two for "
      "\\fBso server\\-settings set\\fR) over the service\\(aqs Unix-domain socket and prints "
      "the answer as text, as JSON, or as the line \\fBOK\\fR.\n"
      ".PP\n"
      "Every command accepts \\fB\\-h\\fR, \\fB\\-\\-help\\fR, which prints its help.\n";
  page += ".SH COMMANDS\n";
  writeCommand(page, root);
  page +=
      ".SH ENVIRONMENT\n"
      ".TP\n"
      ".B HV_CLI_QUARANTINE_SOCKET_ADDR\n"
      "The path of the service socket. When set and not empty it replaces the default path, "
      "and the command prints \\fBusing socket:\\fR and the path first.\n";
  page += ".SH FILES\n.TP\n.I " + roff(hv::net::kDefaultSocketPath) +
          "\n"
          "The default socket of the quarantine service. It must exist before any command that "
          "talks to the service runs.\n";
  page +=
      ".SH EXIT STATUS\n"
      ".TP\n.B 0\nSuccess.\n"
      ".TP\n.B 1\nAny error: the command prints \\fBError:\\fR and the reason on standard "
      "error.\n";
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hv-manpage OUTPUT\n");
    return 2;
  }
  auto root = hv::cmd::newRootCmd(hv::cmd::RunSettings{});
  hv::cli::addBuiltinCommands(*root);
  std::string page = manPage(*root);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << page;
  out.close();
  if (!out) {
    std::fprintf(stderr, "hv-manpage: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
