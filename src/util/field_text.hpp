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

enum class FieldKind : unsigned char {
  // A name the reader decides by: email id, account name, state, sender, recipient, whitelist
  // entry, sender-object name. Controls, tabs, line ends, bidi controls and invisible characters
  // (joiners and variation selectors included) are escaped, and then the whole value is put in
  // double quotes, with `"` and `\` escaped inside, so an escape never reads as literal text. A
  // value that starts with `"` is quoted too; any other value is shown as it stands.
  kIdentifier,
  // One line of text: subject, header value, reason phrase, error text. Controls, tabs, line ends
  // and bidi controls are escaped; nothing is quoted.
  kLine,
  // Text of many lines: an email body, a body the service wrote. As kLine, but tabs, line feeds
  // and the carriage return of each CR LF are kept.
  kText,
  // JSON text. Between tokens it stays as it is; inside strings controls, bidi controls, line
  // separators and invisible characters become \uXXXX escapes, so the shown text is JSON with the
  // same value.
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
// name gives; unset, C and POSIX count as UTF-8. Decided once; the program's own locale is not
// touched.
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

// Writes text to out as it stands, or, when out is a terminal, as a value of the kind is shown.
Result<> writeField(Output& out, std::string_view text, FieldKind kind);

// Columns a terminal gives text shown by appendForTerminal: East Asian wide and fullwidth
// characters take two, marks and joiners none, everything else one.
std::size_t terminalWidth(std::string_view shown);

// An error text as a terminal is shown it: one line (kLine) without the final line end of an
// answer body it quotes, and with a long quoted URL cut to its start and end and the number of
// bytes left out.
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
  std::string cut_;        // the start of a character the last block ended in
};

}  // namespace hv::util
