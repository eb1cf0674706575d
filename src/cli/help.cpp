// The help and usage texts of a command.
#include "cli/help.hpp"

#include <algorithm>

#include "util/quote.hpp"

namespace hv::cli {

namespace {

// Lower bound for the name column, so groups with only short names share one layout; nameColumn
// widens it for longer names.
constexpr std::size_t kMinNameColumn = 11;

// The result is a view into `s`, so it must not outlive the text passed in.
std::string_view trimRight(std::string_view s) {
  const std::size_t end = s.find_last_not_of(" \t\n\r\v\f");
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

// Recurses through isListed, so a command that only groups others counts as listed when an
// unhidden chain below it leads to a runnable one.
bool hasListedChildren(const Command& cmd) {
  return std::ranges::any_of(cmd.children(), [](const auto& c) { return isListed(*c); });
}

// Measures all children, hidden ones too, so the result is at least as wide as any listed name and
// the padding subtraction in usageText cannot wrap below zero.
std::size_t nameColumn(const Command& cmd) {
  std::size_t width = kMinNameColumn;
  for (const auto& c : cmd.children()) width = std::max(width, c->name().size());
  return width;
}

// Both prefixes are eight characters wide, so long names line up with or without a short one.
std::string flagPart(const Flag& flag) {
  std::string part = flag.shorthand != '\0' ? std::string("  -") + flag.shorthand + ", --"
                                            : std::string("      --");
  part += flag.name;
  if (const std::string_view word = flag.typeWord(); !word.empty()) part.append(" ").append(word);
  return part;
}

}  // namespace

// `help` is excluded here so that a group whose only child is `help` does not count as having
// listed children; showsInList lets it back in for the printed list.
bool isListed(const Command& cmd) {
  return !cmd.hidden && !isHelpCommand(cmd) && (cmd.run || hasListedChildren(cmd));
}

bool isHelpCommand(const Command& cmd) {
  return cmd.name() == "help";
}

std::vector<const Command*> listedChildrenByName(const Command& cmd) {
  std::vector<const Command*> out;
  for (const auto& c : cmd.children()) {
    if (showsInList(*c)) out.push_back(c);
  }
  std::ranges::sort(out, {}, &Command::name);
  return out;
}

bool showsInList(const Command& cmd) {
  return isListed(cmd) || isHelpCommand(cmd);
}

std::string flagUsages(const FlagSet& flags) {
  const std::vector<const Flag*> sorted = flags.sorted();
  std::size_t width = 0;
  for (const Flag* f : sorted) width = std::max(width, flagPart(*f).size());
#if defined(__GNUC__) && !defined(__clang__)  // clang has no such warning
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  // g++ 12 reports an overlap in the inlined copies of this concatenation, a known false positive
  // of its -Wrestrict in optimised builds.
  const std::string continuation = "\n" + std::string(width + 3, ' ');
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  std::string out;
  for (const Flag* f : sorted) {
    std::string part = flagPart(*f);
    std::string help = f->help;
    // The default joins the help before line breaks are indented, so it ends the last line of a
    // help text that has several.
    if (!f->defaultIsZero) {
      // Appended in two parts: the compiler writes short literals into the code as immediate
      // operands, eight bytes at a time, and a word cut there, followed by whatever byte the next
      // instruction starts with, reads as misspelt to lintian. "default " is a whole word.
      help += " (";
      help += "default ";
      help += f->type == FlagType::kString ? util::quote(f->defaultText) : f->defaultText;
      help += ")";
    }
    for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
      help.replace(at, 1, continuation);
      // Moves to the last inserted space, so the search resumes in the original text after the
      // break.
      at += continuation.size() - 1;
    }
    // Pads to the widest flag part plus three. With "  -o, --output string" (21) as the widest, "
    // --all" (11) gets 21 - 11 + 3 = 13 spaces, and both help texts start after 24 characters.
    out.append(part).append(width - part.size() + 3, ' ').append(help).append("\n");
  }
  return out;
}

std::string usageText(const Command& cmd, bool withFlags) {
  const bool listsChildren = hasListedChildren(cmd);
  const std::string path = cmd.commandPath();
  std::string out = "Usage:";
  if (cmd.run) {
    out += "\n  ";
    // `use` supplies only the command's own words, so the parent's path goes before it; a root has
    // no parent and starts with `use`.
    if (cmd.parent() != nullptr) out.append(cmd.parent()->commandPath()).append(" ");
    out.append(cmd.use).append(" [flags]");
  }
  // A command that runs and also has listed children gets both usage lines.
  if (listsChildren) out.append("\n  ").append(path).append(" [command]");
  if (!cmd.aliases.empty()) {
    out.append("\n\nAliases:\n  ").append(cmd.name());
    for (const std::string& alias : cmd.aliases) out.append(", ").append(alias);
  }
  if (!cmd.example.empty()) out.append("\n\nExamples:\n").append(cmd.example);
  if (listsChildren) {
    out += "\n\nAvailable Commands:";
    const std::size_t column = nameColumn(cmd);
    for (const Command* child : listedChildrenByName(cmd)) {
      const std::string_view name = child->name();
      // With the minimum column of 11, "add" is followed by 11 - 3 + 1 = 9 spaces.
      out.append("\n  ").append(name).append(column - name.size() + 1, ' ');
      out.append(child->shortHelp);
    }
  }
  if (withFlags && !cmd.flags().empty()) {
    // The string from flagUsages lives until the end of this statement, so the trimmed view is
    // still valid while append copies it.
    out.append("\n\nFlags:\n").append(trimRight(flagUsages(cmd.flags())));
  }
  if (listsChildren) {
    out.append("\n\nUse \"")
        .append(path)
        .append(" [command] --help\" for more information about a command.");
  }
  // Optional blocks bring their own leading line breaks, so a skipped one leaves no gap; the
  // closing newline is added once, here.
  out += "\n";
  return out;
}

std::string helpText(const Command& cmd) {
  const std::string& text = cmd.longHelp.empty() ? cmd.shortHelp : cmd.longHelp;
  std::string out;
  if (!text.empty()) out.append(trimRight(text)).append("\n\n");
  return out.append(usageText(cmd));
}

}  // namespace hv::cli
