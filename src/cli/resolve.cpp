// Resolution of a command line to one command of the tree.
#include "cli/resolve.hpp"

#include "cli/suggest.hpp"
#include "util/quote.hpp"

namespace hv::cli {

struct Resolver {
  static void setCalledAs(Command& cmd, std::string word) { cmd.calledAs_ = std::move(word); }
};

namespace {

// Whether a flag word, seen from `cmd`, carries its value in the next word. A flag `cmd` does not
// define is taken to need one.
bool takesNextWord(const Command& cmd, std::string_view word) {
  if (word.find('=') != std::string_view::npos) return false;
  if (word.starts_with("--")) {
    const Flag* flag = cmd.flags().find(word.substr(2));
    return flag == nullptr || flag->type != FlagType::kBool;
  }
  if (word.size() == 2) {
    const Flag* flag = cmd.flags().findShort(word[1]);
    return flag == nullptr || flag->type != FlagType::kBool;
  }
  return false;
}

}  // namespace

std::optional<std::size_t> firstCommandWord(const Command& cmd, const Args& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") return std::nullopt;
    if (!word.starts_with('-')) return i;
    if (takesNextWord(cmd, word)) ++i;
  }
  return std::nullopt;
}

Resolution resolve(Command& root, Args args) {
  Command* current = &root;
  for (;;) {
    const auto index = firstCommandWord(*current, args);
    if (!index) break;
    Command* child = current->findChild(args[*index]);
    if (child == nullptr) break;
    Resolver::setCalledAs(*child, std::move(args[*index]));
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(*index));
    current = child;
  }
  Resolution result{.command = current, .args = std::move(args), .error = std::nullopt};
  if (current->parent() == nullptr && !current->argsRule && !current->children().empty()) {
    if (const auto index = firstCommandWord(*current, result.args)) {
      const std::string& word = result.args[*index];
      result.error = Error{"unknown command " + util::quote(word) + " for " +
                           util::quote(current->commandPath()) + suggestionText(*current, word)};
    }
  }
  return result;
}

}  // namespace hv::cli
