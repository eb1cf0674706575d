// How email ids and account names travel as text between hv-cli and scripts: one id a line
// (`emails find -q`, `emails release|delete -`), NUL-terminated (`-0`), and inside status lines.
// Every id the service can hold makes the round trip unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace hv::cmd {

// Whether an id would not survive a line as it stands: empty, a leading or trailing space, a
// control character (TAB, CR, LF, other C0, DEL), a backslash, or a leading `"`.
bool needsQuotes(std::string_view id);

// The id as a JSON string literal: `\"` `\\` `\t` `\n` `\r` `\b` `\f`, `\u00xx` for other C0
// controls and DEL, every other byte as it is.
void appendQuoted(std::string& out, std::string_view id);

// The line form: the id as it is, or quoted when it would not survive a line.
void appendIdLine(std::string& out, std::string_view id);

// An id or account name in a status line: on a terminal as the terminal shows an identifier;
// elsewhere in the line form, quoted also when it holds a space, `,` or `;` (the separators of
// status lines).
void appendStatusName(std::string& out, std::string_view name, bool terminal);

// The ids of standard input, one a line: a line starting with `"` is one whole quoted id; other
// lines lose surrounding spaces, tabs and CR; empty lines are skipped. A line that is not valid
// UTF-8, or a quoted line that is not one whole literal, is refused naming its number.
Result<std::vector<std::string>> idsOfLines(std::string_view text);

// The ids of standard input, each ended by a NUL (the last may lack it), taken as they are. An
// empty item, or one that is not valid UTF-8, is refused naming its number.
Result<std::vector<std::string>> idsOfNulItems(std::string_view text);

}  // namespace hv::cmd
