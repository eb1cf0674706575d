// Running one command line through the tree, in the facility's fixed order of steps.
#include "cli/execute.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "cli/builtin.hpp"
#include "cli/help.hpp"
#include "cli/parse.hpp"
#include "cli/resolve.hpp"
#include "term/error_text.hpp"
#include "term/field_text.hpp"
#include "term/pager.hpp"
#include "term/rows.hpp"
#include "util/out_of_memory.hpp"
#include "util/output.hpp"

namespace hv::cli {

namespace {

Result<> requireFlags(const Command& cmd) {
  std::vector<std::string> missing;
  for (const Flag* flag : cmd.flags().sorted()) {
    if (flag->required && !flag->changed) missing.push_back(flag->name);
  }
  if (missing.empty()) return {};
  std::string names = missing.front();
  for (std::size_t i = 1; i < missing.size(); ++i) names.append("\", \"").append(missing[i]);
  return fail("required flag(s) \"" + names + "\" not set");
}

// `--no-pager`, taken by every command (before the command's words too, as git takes it), so a
// script or an alias may give it to any of them.
bool& noPager() {
  static bool value = false;
  return value;
}

void addNoPagerFlag(Command& cmd) {
  if (cmd.flags().find("no-pager") == nullptr) {
    cmd.flags().addBool(&noPager(), "no-pager", '\0', false, "do not page the output").hidden =
        true;
  }
}

Result<> runCommand(Command& cmd, const Args& args, std::unique_ptr<term::Pager>& pager) {
  cmd.initHelpFlag();
  Args positional = args;
  if (!cmd.disableFlagParsing) {
    auto parsed = parseFlags(cmd.flags(), args);
    if (!parsed) return std::unexpected(parsed.error());
    positional = std::move(*parsed);
  }
  if (cmd.helpRequested() || !cmd.run) {
    (void)cmd.out().write(helpText(cmd));
    return {};
  }
  if (cmd.argsRule) {
    if (auto ok = cmd.argsRule(cmd, positional); !ok) return ok;
  }
  for (Command* c = &cmd; c != nullptr; c = c->parent()) {
    if (!c->persistentPreRun) continue;
    if (auto ok = c->persistentPreRun(cmd, positional); !ok) return ok;
    break;
  }
  if (cmd.preRun) {
    if (auto ok = cmd.preRun(cmd, positional); !ok) return ok;
  }
  if (auto ok = requireFlags(cmd); !ok) return ok;
  // Started only now, so that a command refused before its run leaves the screen alone.
  if (!noPager() && cmd.pagesOutput && cmd.pagesOutput(cmd)) pager = term::Pager::start(cmd.out());
  return cmd.run(cmd, positional);
}

// The last guard of a run, so that nothing ends it with an abort. A step that runs out of memory
// without an error of its own, or a library's exception, ends the run with an error.
Result<> runGuarded(Command& cmd, const Args& args, std::unique_ptr<term::Pager>& pager) {
  try {
    return runCommand(cmd, args, pager);
  } catch (const std::bad_alloc&) {
    return std::unexpected(outOfMemory());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// The "Error:" line, after whatever standard output holds, written in pieces so a long error text
// is not copied once more. A pipe gets the text as it is. On a terminal, the facility's own texts
// about the command line (`trailer` included) keep their line layout. They show what the user
// typed by its kind (kText). Any other error may quote the service, so it is shown as one line
// (term::errorForTerminal). Both are folded to the terminal's width.
void report(util::Output& out, util::Output& err, const Error& error, bool own,
            std::string_view trailer = "\n") {
  (void)out.flush();
  if (!err.terminal()) {
    (void)err.write("Error: ");
    (void)err.write(error.text);
    (void)err.write(trailer);
    (void)err.flush();
    return;
  }
  std::string shown = "Error: ";
  if (own || error.verbatim) {
    term::appendForTerminal(shown, error.text, term::FieldKind::kText);
  } else {
    shown += term::errorForTerminal(error.text);
  }
  term::appendForTerminal(shown, trailer, term::FieldKind::kText);
  std::string folded;
  term::Rows(term::terminalColumns(err.fd())).append(folded, shown);
  (void)err.write(folded);
  (void)err.flush();
}

// Selecting the hidden completion request attaches it for this run only, so it never shows in
// help, suggestions or resolution otherwise.
class CompleteRequest {
 public:
  CompleteRequest(Command& root, const Args& args) : root_(root) {
    if (root.hasChild(kCompleteRequestName)) return;
    const auto index = firstCommandWord(root, args);
    if (!index) return;
    const std::string& word = args[*index];
    if (word == kCompleteRequestName || word == kCompleteRequestNoDescName) {
      attached_ = &root.add(newCompleteRequestCommand());
    }
  }
  ~CompleteRequest() {
    if (attached_ != nullptr) root_.remove(*attached_);
  }
  CompleteRequest(const CompleteRequest&) = delete;
  CompleteRequest& operator=(const CompleteRequest&) = delete;

 private:
  Command& root_;
  Command* attached_ = nullptr;
};

}  // namespace

Result<> execute(Command& root, std::vector<std::string> args, util::Output& out,
                 util::Output& err) {
  root.setOutputs(&out, &err);
  // An unknown HV_CLI_ESCAPE is named, and the run goes on as with auto.
  if (const std::string problem = util::escapeSettingProblem(); !problem.empty()) {
    (void)term::writeField(err, problem, term::FieldKind::kLine);
    (void)err.write("\n");
    (void)err.flush();
  }
  addBuiltinCommands(root);
  noPager() = false;
  root.prepareEach(addNoPagerFlag);
  Result<> result;
  {
    CompleteRequest request(root, args);
    Resolution resolved = resolve(root, std::move(args));
    if (resolved.error) {
      result = std::unexpected(*resolved.error);
      report(out, err, *resolved.error, true,
             "\nRun '" + resolved.command->commandPath() + " --help' for usage.\n");
    } else {
      std::unique_ptr<term::Pager> pager;
      result = runGuarded(*resolved.command, resolved.args, pager);
      // The person leaves the pager before an error is shown below what was paged.
      if (pager) pager->finish();
      if (!result) report(out, err, result.error(), false);
    }
  }
  if (result) {
    result = out.flush();
    if (!result) report(out, err, result.error(), false);
  }
  (void)err.flush();
  root.setOutputs(nullptr, nullptr);
  return result;
}

Result<> execute(Command& root, std::vector<std::string> args) {
  return execute(root, std::move(args), util::Output::out(), util::Output::err());
}

}  // namespace hv::cli
