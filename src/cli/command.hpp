// The generic command facility: a tree of named commands with aliases, help texts, typed flags,
// positional-argument rules, pre-run hooks and run actions. It knows nothing of any application.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/candidate.hpp"
#include "cli/flag.hpp"
#include "util/error.hpp"
#include "util/output.hpp"

namespace hv::cli {

class Command;
using Args = std::vector<std::string>;

// A run action, a per-command pre-run or a persistent pre-run hook. It receives the command being
// run (not the command that owns a hook) and its positional arguments.
using Action = std::function<Result<>(Command& cmd, const Args& args)>;

// A positional-argument rule; the error is the text the user reads.
using ArgsRule = std::function<Result<>(const Command& cmd, const Args& args)>;

// Exactly n positional arguments: "accepts %d arg(s), received %d".
ArgsRule exactArgs(std::size_t n);
// No positional argument at all: "unknown command %q for %q" with the first one and the path.
ArgsRule noArgs();

class Command {
 public:
  explicit Command(std::string use, std::string shortHelp = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // What the command is; plain settings read by help, resolution and the order of steps.
  std::string use;  // first word: the name; the rest is shown in help only ("remove <arg>")
  std::vector<std::string> aliases;
  std::string shortHelp;
  std::string longHelp;
  std::string example;
  bool hidden = false;  // callable, but neither listed nor suggested
  // Standard output carries data a program reads whole (ids, a script, candidates). Notices of the
  // run then go to standard error, so they cannot corrupt it.
  bool dataOnlyOutput = false;
  // Both outputs are read as the command's report (a monitoring plugin's, which some monitors
  // take from standard error too): the run's notices are left out.
  bool noNotices = false;
  bool disableFlagParsing = false;  // every argument is positional
  ArgsRule argsRule;                // none: any arguments (the root rejects unknown words)
  Action persistentPreRun;          // runs for this command and every descendant without one
  Action preRun;
  Action run;               // none: a group, which prints its help
  CompleteFn completeArgs;  // candidates for positional arguments; optional
  // Whether the run's standard output, on a terminal, goes through the pager (term/pager.hpp);
  // asked after the flags are read. None: never. For output that can be long; never for what a
  // script or the shell reads.
  std::function<bool(const Command& cmd)> pagesOutput;

  // What the manual page says beyond the help. It describes every command that runs, so it
  // refuses to be written while `out` of one is empty.
  struct Manual {
    std::string arguments;  // the positional arguments' name when the use line has none
    std::string out;        // what goes to standard output; `code` is set in bold
    std::string err;        // what goes to standard error besides errors; may be empty
  };
  Manual manual;

  std::string_view name() const;
  bool hasNameOrAlias(std::string_view word) const;
  // Names from the root down, separated by spaces: "hv-cli settings remove".
  std::string commandPath() const;
  Command* parent() const { return parent_; }
  Command& root();
  // The word this command was selected by on the command line (its name or an alias).
  std::string_view calledAs() const { return calledAs_.empty() ? name() : calledAs_; }

  using Maker = std::function<std::unique_ptr<Command>()>;
  // Takes ownership and returns the child. Names and aliases must be unique among siblings.
  Command& add(std::unique_ptr<Command> child);
  // A child made only when it is first looked up or listed, so that a run builds the commands on
  // its path and not the whole tree. `make` returns the command named `name`; `aliases` are given
  // here and set on it when it is made.
  void addLater(std::string name, std::vector<std::string> aliases, Maker make);
  // Detaches a child and hands it back; null if it is not a child of this command.
  std::unique_ptr<Command> remove(const Command& child);
  // Children in the order they were added, every one of them made.
  std::vector<Command*> children() const;
  // The child called `word` (a name or an alias), made if it was not yet; null if none is.
  Command* findChild(std::string_view word) const;
  // Whether a child is called `word`, without making it.
  bool hasChild(std::string_view word) const;

  // Prepares every command of the tree with `step`: those made already at once, the others as
  // they are made. Called on the root; a second step replaces the first.
  void prepareEach(std::function<void(Command&)> step);

  FlagSet& flags() { return flags_; }
  const FlagSet& flags() const { return flags_; }
  // Fails with "no such flag -<name>" for a name this command does not have.
  Result<> markFlagRequired(std::string_view name);
  // Adds the help flag (`help`, `h`, "help for <name>") unless the command has it already. The
  // facility does this for the command it runs and for every command whose help it prints.
  void initHelpFlag();
  bool helpRequested() const { return helpRequested_; }

  // A slot the application fills from a hook and reads in the run action; empty until then.
  std::any& context() { return context_; }
  template <class T>
  T* contextAs() {
    return std::any_cast<T>(&context_);
  }

  // Standard output and standard error of the run: the process's unless the root was given others.
  util::Output& out();
  util::Output& err();
  void setOutputs(util::Output* out, util::Output* err);

  // Text for the user beside the results. It goes to standard error, after whatever is pending on
  // standard output, so the two keep their order. print() writes the text as it stands. println()
  // writes one line, which may quote text from outside. On a terminal its control characters are
  // made visible, so it stays one line and cannot act on the terminal.
  void print(std::string_view text);
  void println(std::string_view text);

 private:
  friend struct Resolver;

  // A child, or what makes it: its name and aliases and its maker until it is made.
  struct Child {
    std::unique_ptr<Command> made;
    std::string name;
    std::vector<std::string> aliases;
    Maker make;
    bool calls(std::string_view word) const;
  };

  Command& madeChild(Child& child) const;
  void prepare(Command& cmd);

  Command* parent_ = nullptr;
  // Made on demand by the const lookups too: building a child does not change what the tree is.
  mutable std::vector<Child> children_;
  std::function<void(Command&)> prepareStep_;
  FlagSet flags_;
  std::any context_;
  std::string calledAs_;
  bool helpRequested_ = false;
  util::Output* out_ = nullptr;
  util::Output* err_ = nullptr;
};

}  // namespace hv::cli
