// The shell completion scripts, filled in with the program's name.
#include "cli/scripts.hpp"

#include "cli/builtin.hpp"

namespace hv::cli {

namespace {

// Placeholders in the scripts: @PROG@ the program's name, @ID@ the same as a function-name part,
// @REQUEST@ the completion request command.
std::string fill(std::string_view text, std::string_view program, bool descriptions) {
  const std::string id = shellIdentifier(program);
  const std::string_view request = descriptions ? kCompleteRequestName : kCompleteRequestNoDescName;
  std::string out;
  // Spare room for names longer than their placeholders; the string still grows if that is not
  // enough.
  out.reserve(text.size() + 256);
  for (std::size_t at = 0;;) {
    const std::size_t mark = text.find('@', at);
    // Without a further "@" the count is far too large, and substr cuts it to the end of the text.
    out.append(text.substr(at, mark - at));
    if (mark == std::string_view::npos) return out;
    const std::string_view rest = text.substr(mark);
    if (rest.starts_with("@PROG@")) {
      out.append(program);
      // Skips the placeholder's own length. The search runs over the template, not the output, so
      // an "@" in an inserted name is not expanded again.
      at = mark + 6;
    } else if (rest.starts_with("@ID@")) {
      out.append(id);
      at = mark + 4;
    } else if (rest.starts_with("@REQUEST@")) {
      out.append(request);
      at = mark + 9;
    } else {
      // An "@" that opens no known placeholder is kept, and the search goes on at the next
      // character, so "@@PROG@" still has its name filled in.
      out += '@';
      at = mark + 1;
    }
  }
}

}  // namespace

std::string shellIdentifier(std::string_view program) {
  std::string id(program);
  for (char& c : id) {
    // Works byte by byte and independently of the locale: "my-tool" becomes "my_tool", and a UTF-8
    // character of two bytes becomes two underscores.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) c = '_';
  }
  return id;
}

std::string completionScript(Shell shell, std::string_view program, bool descriptions) {
  switch (shell) {
    case Shell::kBash:
      return fill(scripts::kBash, program, descriptions);
    case Shell::kZsh:
      return fill(scripts::kZsh, program, descriptions);
    case Shell::kFish:
      return fill(scripts::kFish, program, descriptions);
    case Shell::kPowerShell:
      return fill(scripts::kPowerShell, program, descriptions);
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

}  // namespace hv::cli
