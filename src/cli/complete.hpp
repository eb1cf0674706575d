// The completion request behind the shell scripts.
//
//   <program> __complete <word>... <partial>
//   <program> __completeNoDesc <word>... <partial>
//
// The words are those typed after the program's name; the last one is the word under the cursor,
// empty when the cursor stands after a space. The answer on standard output is one candidate per
// line, "value" or "value<TAB>description" (never a description for __completeNoDesc), then one
// line ":<directive>" with the bits of `Directive` (candidate.hpp): 1 error, 2 no space after the
// word, 4 no file names, 16 the list was cut to its first kMaxCandidates. Candidates are:
//   - for a partial word starting with "-": the flags of the command reached, "--name" and "-x";
//   - for the value of a flag ("--name <partial>", "-x <partial>", "--name=<partial>"): what the
//     flag's `complete` callback offers, prefixed by "--name=" in the last form; nothing without
//     a callback;
//   - otherwise, while no positional argument is typed yet, the listed children of the command
//     reached whose name starts with the partial word, followed by what the command's
//     `completeArgs` callback offers; before "--", "--" stands in for the values that begin with
//     "-".
// File names are left to the shell only when a callback answers with directive 0. The request
// runs when the hooks fail (no service): what needs them then offers nothing.
// A command line that names no command, or a flag error, gives ":1" and a note on standard error.
#pragma once

#include <any>

#include "cli/candidate.hpp"
#include "cli/command.hpp"
#include "util/error.hpp"

namespace hv::cli {

// The candidates for `words` (the partial word last), as the request prints them. The command
// reached is handed `context` (the request's own), so its callbacks see what the hooks set up.
Result<Completion> completeWords(Command& root, const Args& words, const std::any& context = {});

// The request's output for a completion: candidate lines and the directive line.
std::string formatCompletion(const Completion& completion, bool descriptions);

// The listed children of `cmd` whose name starts with `prefix`, with their short help.
std::vector<Candidate> childCandidates(const Command& cmd, std::string_view prefix);

}  // namespace hv::cli
