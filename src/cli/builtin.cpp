// The commands every tree gets: help, and completion with a script for each shell.
#include "cli/builtin.hpp"

#include "cli/complete.hpp"
#include "cli/help.hpp"
#include "cli/resolve.hpp"
#include "cli/scripts.hpp"
#include "util/quote.hpp"

namespace hv::cli {

namespace {

// The words of a help topic as a bracketed list, each back-quoted where it can be: [`a` `b`].
std::string topicList(const Args& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += util::quoteBackOrDouble(args[i]);
  }
  return out + "]";
}

// Without arguments the topic is the root itself; otherwise the words are resolved from the root
// as a command path. An unknown topic still returns success: the message and the root's usage go
// to standard error through print().
Result<> runHelp(Command& self, const Args& args) {
  Command& root = self.root();
  Command* topic = &root;
  if (!args.empty()) {
    Resolution resolved = resolve(root, args);
    if (resolved.error) {
      self.print("Unknown help topic " + topicList(args) + "\n" + usageText(root, false));
      return {};
    }
    topic = resolved.command;
  }
  // The topic is not the command being run, so its help flag may not exist yet and would be absent
  // from the text. The call does nothing when the flag is already there.
  topic->initHelpFlag();
  return self.out().write(helpText(*topic));
}

// The words already typed select a command and its children are offered: for `help completion b`,
// `args` holds "completion" and the children of that group are matched against "b". A path that
// does not resolve offers nothing, and file names stay off in both cases.
Completion completeHelpTopic(Command& self, const Args& args, std::string_view partial) {
  Resolution resolved = resolve(self.root(), args);
  if (resolved.error) return {.candidates = {}, .directive = kDirectiveNoFileComp};
  return {.candidates = childCandidates(*resolved.command, partial),
          .directive = kDirectiveNoFileComp};
}

struct ShellInfo {
  Shell shell;
  std::string_view name;
  std::string_view loading;  // how to load the script; %s stands for the program's name
};

// The order here is the order in which the sub-commands are added. Every "%s" in a loading text is
// replaced, so none can stand for itself; other shell syntax such as ${fpath[1]} passes through
// untouched.
constexpr ShellInfo kShells[] = {
    {Shell::kBash, "bash",
     "To load completions in the current shell session:\n\n"
     "\tsource <(%s completion bash)\n\n"
     "To load them in every new session, write the script once into a file that bash reads at\n"
     "start-up, for example (as root):\n\n"
     "\t%s completion bash > /etc/bash_completion.d/%s\n\n"
     "or add this line to your ~/.bashrc, which stays silent when the script cannot be made:\n\n"
     "\tsource <(%s completion bash 2>/dev/null)\n\n"
     "The change takes effect in new shells.\n"},
    {Shell::kZsh, "zsh",
     "Completion must be enabled in zsh; if it is not yet, add this line to your ~/.zshrc:\n\n"
     "\tautoload -U compinit; compinit\n\n"
     "To load completions in the current shell session:\n\n"
     "\tsource <(%s completion zsh)\n\n"
     "To load them in every new session, write the script once as _%s into a directory of\n"
     "$fpath, for example:\n\n"
     "\t%s completion zsh > \"${fpath[1]}/_%s\"\n\n"
     "The change takes effect in new shells.\n"},
    {Shell::kFish, "fish",
     "To load completions in the current shell session:\n\n"
     "\t%s completion fish | source\n\n"
     "To load them in every new session, write the script once:\n\n"
     "\t%s completion fish > ~/.config/fish/completions/%s.fish\n\n"
     "The change takes effect in new shells.\n"},
    {Shell::kPowerShell, "powershell",
     "To load completions in the current shell session:\n\n"
     "\t%s completion powershell | Out-String | Invoke-Expression\n\n"
     "To load them in every new session, add the output of the command above to your\n"
     "PowerShell profile.\n"},
};

std::string fillProgram(std::string_view text, std::string_view program) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t mark = text.find("%s", at);
    // After the last mark `mark` is npos, and npos - at is still larger than what is left, so
    // substr cuts the count down and copies the whole tail. With "a %s b" the first round copies
    // "a ", the second starts at 4 and copies " b", then returns.
    out.append(text.substr(at, mark - at));
    if (mark == std::string_view::npos) return out;
    out.append(program);
    // The search goes on behind the mark in `text`, not in `out`, so a "%s" inside the program's
    // name is not expanded again.
    at = mark + 2;
  }
}

// `program` is copied into the help text here and not kept; the run action asks the root for its
// name again when it writes the script.
std::unique_ptr<Command> newShellCommand(const ShellInfo& info, std::string_view program) {
  const std::string name(info.name);
  auto cmd = std::make_unique<Command>(name, "Generate the autocompletion script for " + name);
  cmd->longHelp = "Generate the autocompletion script for " + name + ".\n\n" +
                  fillProgram(info.loading, program) + "\nThe script asks " + std::string(program) +
                  " itself for the candidates, so they follow the installed version.\n";
  cmd->argsRule = noArgs();
  cmd->dataOnlyOutput = true;  // the shell loads all of it as a script
  cmd->manual.out = "the completion script.";
  // The flag set is given only a raw pointer to this bool, and the copy captured by `run` keeps it
  // alive after this function returns. Replacing `run` on the finished command would free the bool
  // under the flag.
  auto noDescriptions = std::make_shared<bool>(false);
  cmd->flags().addBool(noDescriptions.get(), "no-descriptions", '\0', false,
                       "disable completion descriptions");
  cmd->run = [shell = info.shell, noDescriptions](Command& self, const Args&) -> Result<> {
    // Read at run time, after the flags are parsed; a value captured while building would be false
    // whatever the user typed. It is negated because the flag switches descriptions off.
    return self.out().write(completionScript(shell, self.root().name(), !*noDescriptions));
  };
  // The command takes no arguments. An empty list under the default directive would make the shell
  // complete file names, so that is turned off explicitly.
  cmd->completeArgs = [](Command&, const Args&, std::string_view) {
    return Completion{.candidates = {}, .directive = kDirectiveNoFileComp};
  };
  return cmd;
}

}  // namespace

// No argument rule is set, because the topic may be a path of several words, such as `help
// completion bash`.
std::unique_ptr<Command> newHelpCommand(const Command& root) {
  auto cmd = std::make_unique<Command>("help [command]", "Help about any command");
  cmd->longHelp = "Help provides help for any command in the application.\nSimply type " +
                  std::string(root.name()) + " help [path to command] for full details.";
  cmd->run = runHelp;
  cmd->completeArgs = completeHelpTopic;
  cmd->manual = {.arguments = {},
                 .out = "the help of the command named.",
                 .err =
                     "for a command that does not exist, `Unknown help topic` and the usage; "
                     "the exit status is still 0."};
  return cmd;
}

// This command has no run action, so it is a group that prints its help. All its shell commands
// are built as soon as it is made itself.
std::unique_ptr<Command> newCompletionCommand(const Command& root) {
  auto cmd = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell");
  cmd->longHelp = "Generate the autocompletion script for " + std::string(root.name()) +
                  " for the specified shell.\n"
                  "See each sub-command's help for details on how to use the generated script.\n";
  for (const ShellInfo& info : kShells) cmd->add(newShellCommand(info, root.name()));
  return cmd;
}

// The makers run later, when a child is first looked up or listed, and hold `root` by reference,
// so it must still be alive then. They are stored in the root's own child list. An application's
// own `help` or `completion` has to be added before this call: it is then kept, while adding one
// afterwards trips the assertion on unique names.
void addBuiltinCommands(Command& root) {
  if (!root.hasChild("help")) root.addLater("help", {}, [&root] { return newHelpCommand(root); });
  if (!root.hasChild("completion")) {
    root.addLater("completion", {}, [&root] { return newCompletionCommand(root); });
  }
}

}  // namespace hv::cli
