// The hidden completion request: the candidates for a partly typed command line.
#include "cli/complete.hpp"

#include <algorithm>

#include <cstdlib>
#include "cli/builtin.hpp"
#include "cli/help.hpp"
#include "cli/parse.hpp"
#include "cli/resolve.hpp"

#include "term/field_text.hpp"
#include "term/progress.hpp"
#include "term/rows.hpp"
#include "util/quote.hpp"

namespace hv::cli {

namespace {

// The flag whose value the next word is: "--name" or a group of short letters ending in one that
// takes a value ("-x", "-jx"); null when `word` carries its value itself or is no such flag.
Flag* flagAwaitingValue(const Command& cmd, std::string_view word) {
  if (word.size() < 2 || word[0] != '-' || word.find('=') != std::string_view::npos) return nullptr;
  if (word.starts_with("--")) {
    Flag* flag = cmd.flags().find(word.substr(2));
    return flag != nullptr && flag->type != FlagType::kBool ? flag : nullptr;
  }
  for (std::size_t i = 1; i < word.size(); ++i) {
    Flag* flag = cmd.flags().findShort(word[i]);
    if (flag == nullptr) return nullptr;
    if (flag->type != FlagType::kBool) return i + 1 == word.size() ? flag : nullptr;
  }
  return nullptr;
}

Completion flagValues(Command& cmd, const Flag& flag, const Args& positional,
                      std::string_view partial, std::string_view prefix) {
  if (flag.complete) {
    Completion c = flag.complete(cmd, positional, partial);
    for (Candidate& candidate : c.candidates) candidate.value.insert(0, prefix);
    return c;
  }
  // File names only where a rule asks for them (directive 0).
  return {.candidates = {}, .directive = kDirectiveNoFileComp};
}

Completion flagNames(const Command& cmd, std::string_view partial) {
  Completion c{.candidates = {}, .directive = kDirectiveNoFileComp};
  for (const Flag* flag : cmd.flags().sorted()) {
    std::string longForm = "--" + flag->name;
    if (longForm.starts_with(partial)) c.candidates.push_back({std::move(longForm), flag->help});
    if (flag->shorthand == '\0') continue;
    std::string shortForm = std::string("-") + flag->shorthand;
    if (shortForm.starts_with(partial)) c.candidates.push_back({std::move(shortForm), flag->help});
  }
  return c;
}

// Before "--", a value that begins with "-" would be read as a flag: "--" is offered in its place,
// and once it is typed the value itself.
void putBehindDashes(std::vector<Candidate>& candidates) {
  // The iterator form: clang's ranges cannot read the subrange the ranges form returns.
  const auto dashed =
      std::stable_partition(candidates.begin(), candidates.end(),
                            [](const Candidate& c) { return !c.value.starts_with('-'); });
  const auto count = static_cast<std::size_t>(candidates.end() - dashed);
  if (count == 0) return;
  std::string description =
      count == 1 ? "before " + candidates.back().value
                 : "before " + std::to_string(count) + " values that begin with \"-\"";
  candidates.erase(dashed, candidates.end());
  candidates.push_back({"--", std::move(description)});
}

Completion positionalValues(Command& cmd, const Args& positional, std::string_view partial,
                            bool flagsEnded) {
  // File names only where a rule asks for them (directive 0).
  Completion c{.candidates = {}, .directive = kDirectiveNoFileComp};
  if (positional.empty()) c.candidates = childCandidates(cmd, partial);
  if (cmd.completeArgs) {
    Completion more = cmd.completeArgs(cmd, positional, partial);
    if (!flagsEnded) putBehindDashes(more.candidates);
    std::ranges::move(more.candidates, std::back_inserter(c.candidates));
    c.directive = more.directive;
  }
  return c;
}

std::string_view firstLine(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

std::vector<Candidate> childCandidates(const Command& cmd, std::string_view prefix) {
  std::vector<Candidate> out;
  for (const Command* child : listedChildrenByName(cmd)) {
    if (child->name().starts_with(prefix))
      out.push_back({std::string(child->name()), child->shortHelp});
  }
  return out;
}

Result<Completion> completeWords(Command& root, const Args& words, const std::any& context) {
  const std::string partial = words.empty() ? std::string() : words.back();
  Resolution resolved = resolve(root, Args(words.begin(), words.end() - (words.empty() ? 0 : 1)));
  if (resolved.error) return std::unexpected(*resolved.error);
  Command& cmd = *resolved.command;
  if (context.has_value()) cmd.context() = context;
  cmd.initHelpFlag();
  Args rest = std::move(resolved.args);
  if (cmd.disableFlagParsing) return positionalValues(cmd, rest, partial, true);

  const bool flagsEnded = std::ranges::find(rest, "--") != rest.end();
  const Flag* valueOf = nullptr;
  std::string_view valuePartial = partial;
  std::string valuePrefix;
  bool unknownFlag = false;
  if (!flagsEnded && partial.starts_with("--") && partial.find('=') != std::string::npos) {
    const std::size_t eq = partial.find('=');
    valueOf = cmd.flags().find(std::string_view(partial).substr(2, eq - 2));
    unknownFlag = valueOf == nullptr;
    valuePrefix = partial.substr(0, eq + 1);
    valuePartial = std::string_view(partial).substr(eq + 1);
  } else if (!flagsEnded && !rest.empty()) {
    if ((valueOf = flagAwaitingValue(cmd, rest.back())) != nullptr) rest.pop_back();
  }
  auto positional = parseFlags(cmd.flags(), rest);
  if (!positional) return std::unexpected(positional.error());
  if (unknownFlag) return fail("unknown flag: " + valuePrefix.substr(0, valuePrefix.size() - 1));
  if (valueOf != nullptr) return flagValues(cmd, *valueOf, *positional, valuePartial, valuePrefix);
  if (!flagsEnded && partial.starts_with('-')) return flagNames(cmd, partial);
  return positionalValues(cmd, *positional, partial, flagsEnded);
}

namespace {

// The columns a description may take in the list bash and zsh draw ("value  (description)",
// "value  -- description"), with the terminal's width in COLUMNS, which their scripts pass on; no
// limit when it is not given. A description cut there cannot wrap into a row of its own, which
// would read as one more candidate.
std::size_t descriptionColumns(const Completion& completion) {
  const char* columns = std::getenv("COLUMNS");
  if (columns == nullptr) return std::string::npos;
  std::size_t widest = 0;
  for (const Candidate& c : completion.candidates) {
    widest = std::max(widest, term::terminalWidth(c.value));
  }
  // The padding, the marks around the description and a last column left free.
  constexpr std::size_t kAround = 6;
  const std::size_t width = term::terminalColumns(0, columns);
  return width > widest + kAround ? width - widest - kAround : 0;
}

}  // namespace

std::string formatCompletion(const Completion& completion, bool descriptions) {
  std::string out;
  const std::size_t room = descriptions ? descriptionColumns(completion) : 0;
  for (const Candidate& c : completion.candidates) {
    // A line break or tab inside a value would break the line protocol; such a value cannot be
    // typed as one word anyway. The shell shows candidates on the terminal, and values and
    // descriptions may come from the service. So a value holding anything a line escapes
    // (controls, bidi controls, line separators) is dropped: escaped, it would no longer be the
    // value. A description is shown as a line is, in the terminal's character set.
    if (c.value.find('\t') != std::string::npos ||
        term::forTerminal(c.value, term::FieldKind::kLine, term::Charset::kUtf8) != c.value) {
      continue;
    }
    out += c.value;
    std::string description(firstLine(c.description));
    std::ranges::replace(description, '\t', ' ');
    description = term::forTerminal(description, term::FieldKind::kLine);
    if (room != std::string::npos) term::cutWithEllipsis(description, room);
    if (descriptions && !description.empty()) out.append("\t").append(description);
    out += '\n';
  }
  return out.append(":").append(std::to_string(completion.directive)).append("\n");
}

std::unique_ptr<Command> newCompleteRequestCommand() {
  auto cmd = std::make_unique<Command>(std::string(kCompleteRequestName) + " [command-line]",
                                       "Request shell completion choices for a command line");
  cmd->aliases = {std::string(kCompleteRequestNoDescName)};
  cmd->hidden = true;
  cmd->disableFlagParsing = true;
  cmd->dataOnlyOutput = true;  // the shell reads every line as a candidate
  // Commands, flags and fixed values need nothing the hook sets up: when it fails, completion goes
  // on without it and the rules that need it find nothing.
  cmd->persistentPreRun = [](Command& self, const Args& args) -> Result<> {
    for (Command* c = self.parent(); c != nullptr; c = c->parent()) {
      if (!c->persistentPreRun) continue;
      if (auto ok = c->persistentPreRun(self, args); !ok) {
        self.println("completion: " + ok.error().text);
      }
      break;
    }
    return {};
  };
  cmd->run = [](Command& self, const Args& words) -> Result<> {
    const bool descriptions = self.calledAs() != kCompleteRequestNoDescName;
    Result<Completion> completion = completeWords(self.root(), words, self.context());
    if (!completion) {
      self.println("completion: " + completion.error().text);
      completion = Completion{.candidates = {}, .directive = kDirectiveError};
    }
    if (completion->candidates.size() > kMaxCandidates) {
      completion->candidates.resize(kMaxCandidates);
      completion->directive |= kDirectiveCut;
    }
    return self.out().write(formatCompletion(*completion, descriptions));
  };
  return cmd;
}

}  // namespace hv::cli
