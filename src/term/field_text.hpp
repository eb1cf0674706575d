// How a person at a terminal is shown text from outside the program. Each value has a kind, and
// its kind decides what is escaped: enough that no value can act on the terminal, forge a line of
// the output or pass for another name, while an email still reads line by line. Pipes and files
// never come here: they get the bytes as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace hv::util {
class Output;
}  // namespace hv::util

namespace hv::term {

using util::Output;

enum class FieldKind : unsigned char {
  // A name the reader decides by: email id, account name, state, sender, recipient, whitelist
  // entry, sender-object name. Controls, tabs, line ends, bidi controls and invisible characters
  // (joiners and variation selectors included) are escaped, and then the whole value is put in
  // double quotes, with `"` and `\` escaped inside, so an escape never reads as literal text. A
  // value that starts with `"`, starts or ends with a space or holds two spaces in a row is
  // quoted too; any other value is shown as it stands.
  kIdentifier,
  // One line of text: subject, header value, reason phrase, error text. Controls, tabs, line ends
  // and bidi controls are escaped; nothing is quoted.
  kLine,
  // Text of many lines: an email body, a body the service wrote. As kLine, but tabs, line feeds
  // and the carriage return of each CR LF are kept.
  kText,
  // JSON text. Between tokens it stays as it is, but a CR not followed by LF becomes a line feed
  // and other controls but tab and line feed are escaped; inside strings controls, bidi controls,
  // line separators and invisible
  // characters (joiners and variation selectors included) become \uXXXX escapes, so the shown text
  // is JSON with the same value.
  kJson,
};

// What the terminal takes: UTF-8, or one byte per character, where every non-ASCII byte is
// escaped (in an 8-bit character set the second byte of "Û", C3 9B, is a control sequence
// introducer).
enum class Charset : unsigned char {
  kFromLocale,  // as the environment's locale says, asked only when a non-ASCII byte is met
  kUtf8,
  kEightBit,
};

// Whether the locale named by LC_ALL, else LC_CTYPE, else LANG takes UTF-8, by the codeset its
// name gives; unset, C and POSIX are ASCII, as GNU ls and less take them. Decided once; the
// program's own locale is not touched.
bool terminalTakesUtf8();
// The same for a locale name as one of those variables holds it (nullptr or "": unset).
bool localeTakesUtf8(const char* name);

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

// Columns a terminal gives text shown by appendForTerminal: East Asian wide and fullwidth
// characters take two, marks and joiners none, everything else one.
std::size_t terminalWidth(std::string_view shown);

// An error text as a terminal is shown it: one line (kLine) without the final line end of an
// answer body it quotes, with a long quoted URL cut to its start and end and the number of bytes
// left out, and a text still long after that (a page the service sent) cut the same way.
std::string errorForTerminal(std::string_view text, Charset charset = Charset::kFromLocale);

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
