// What completion callbacks hand back to the hidden `__complete` command: candidate words with
// optional descriptions, and a directive telling the shell script what to do with them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::cli {

class Command;

// Bits of the number on the last line of the `__complete` output (":<n>"). 0 means: use the
// candidates; when there are none, the shell completes file names as usual.
enum Directive : unsigned {
  kDirectiveDefault = 0,
  kDirectiveError = 1,       // completion failed: offer nothing at all
  kDirectiveNoSpace = 2,     // no space after the inserted word (the user goes on typing it)
  kDirectiveNoFileComp = 4,  // never fall back to file names
  kDirectiveCut = 16,        // only the first kMaxCandidates came: insert nothing they share
};

// The most candidates one answer carries. A list longer than a screen is of no use to read, and
// the shells take their time over each line.
inline constexpr std::size_t kMaxCandidates = 200;

struct Candidate {
  std::string value;
  std::string description;  // first line shown; empty for none
};

struct Completion {
  std::vector<Candidate> candidates;
  unsigned directive = kDirectiveDefault;
};

// A rule for completing positional arguments or a flag's value. `args` are the positional arguments
// already typed (flags removed); `toComplete` is the partial word under the cursor. The callback
// filters by `toComplete` itself, so it may also offer words that do not start with it.
using CompleteFn = std::function<Completion(Command& cmd, const std::vector<std::string>& args,
                                            std::string_view toComplete)>;

}  // namespace hv::cli
