// How a person at a terminal is shown text from outside the program. Each value has a kind, and
// its kind decides what is escaped: enough that no value can act on the terminal, forge a line of
// the output or pass for another name, while an email still reads line by line. Pipes and files
// never come here: they get the bytes as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "term/charset.hpp"
#include "util/error.hpp"

namespace hv::util {
class Output;
}  // namespace hv::util

namespace hv::term {

using util::Output;

enum class FieldKind : unsigned char {
  // A name the reader decides by: email id, account name, state, sender, recipient, whitelist
  // entry, sender-object name. Controls, tabs, line ends, bidi controls, characters that draw as
  // nothing or as blank space (joiners, variation selectors, U+2800 and the Hangul fillers
  // included) and characters that are not printable (private use, unassigned) are escaped, and
  // then the whole value is put in double quotes, with `"` and `\` escaped inside, so an escape
  // never reads as literal text. A value that starts with `"`, starts or ends with a space or holds
  // two spaces in a row is
  // quoted too; any other value is shown as it stands.
  kIdentifier,
  // One line of text: subject, header value, reason phrase, error text. Controls, tabs, line ends
  // and bidi controls are escaped; nothing is quoted.
  kLine,
  // Text of many lines: an email body, a body the service wrote. As kLine, but tabs, line feeds
  // and the carriage return of each CR LF are kept.
  kText,
  // JSON text. Between tokens it stays as it is, but a CR not followed by LF becomes a line feed
  // and other controls but tab and line feed are escaped; inside strings what kIdentifier escapes
  // becomes \uXXXX escapes, so the shown text is JSON with the same value and a wrapped row of
  // it always shows its end.
  kJson,
};

// Appends text as a terminal is shown a value of the kind. The escapes: \t \n \r \a \b \f \v,
// \xHH for other C0 controls, DEL and each byte that is not valid UTF-8, \uHHHH or \UHHHHHHHH for
// other characters (in JSON strings: \u00HH, \uHHHH and surrogate pairs, \ufffd for a byte that is
// not valid UTF-8).
void appendForTerminal(std::string& out, std::string_view text, FieldKind kind,
                       Charset charset = Charset::kFromLocale);
std::string forTerminal(std::string_view text, FieldKind kind,
                        Charset charset = Charset::kFromLocale);

// A line on `stream` that is a command's answer rather than a remark on it (the not-found notice,
// the defaults printed on standard error): written, like the command's own print routine does it,
// after what `before` holds and, on a terminal, shown as a value of its kind, but its failure is
// returned, since the run must not end as a success with its answer lost.
Result<> writeAnswerLine(Output& before, Output& stream, std::string_view text, FieldKind kind);

// Writes text to out as it stands, or, when out is a terminal, as a value of the kind is shown.
Result<> writeField(Output& out, std::string_view text, FieldKind kind);

// Columns a terminal gives text shown by appendForTerminal, the most any common terminal gives it:
// wide characters (East Asian wide and fullwidth, emoji, regional indicators) and an emoji made by
// U+FE0F take two, marks and joiners none, everything else one (Hangul medial and final jamo too).
std::size_t terminalWidth(std::string_view shown);

// kJson for text that comes in blocks, such as the program's own JSON output as it is written: a
// block may end inside a string or inside a character.
class TerminalJson {
 public:
  explicit TerminalJson(Charset charset = Charset::kFromLocale) : charset_(charset) {}
  void append(std::string& out, std::string_view block);
  // After the last block: a character cut short shows as not valid.
  void finish(std::string& out);

 private:
  void process(std::string& out, std::string_view text);

  Charset charset_;
  bool inString_ = false;
  bool escaping_ = false;  // a backslash inside a string started an escape
  bool cr_ = false;        // the last block ended in a CR between tokens
  std::string cut_;        // the start of a character the last block ended in
};

}  // namespace hv::term
