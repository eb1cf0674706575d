// The output forms of emails find.
#include "cmd/find_output.hpp"

#include <ctime>
#include <string>

#include "cmd/id_text.hpp"
#include "render/find_table.hpp"
#include "term/field_text.hpp"
#include "term/rows.hpp"

namespace hv::cmd::find {

// Terminal state and time are read once, so all rows are laid out alike and against the same
// moment. The width is asked for only when there is a terminal to have one.
Printer::Printer(util::Output& out, Form form, bool null, bool wide)
    : out_(out), form_(form), null_(null), terminal_(out.terminal()) {
  view_.terminal = terminal_;
  view_.wide = wide;
  view_.now = std::time(nullptr);
  if (terminal_) view_.width = term::terminalColumns(out.fd());
}

Result<> Printer::header() {
  if (form_ != Form::kTable) return {};
  return out_.write(render::findTableHeader(view_));
}

Result<> Printer::email(const entity::EmailItems& email, std::string_view sender,
                        std::uint64_t received) {
  ++count_;
  std::string line;
  switch (form_) {
    case Form::kCount:
      return {};
    case Form::kIds:
      // The terminal is tested first, so -0 has no effect there and ids end in a line feed.
      if (terminal_) {
        term::appendForTerminal(line, email.EmailID.view(), term::FieldKind::kIdentifier);
      } else if (null_) {
        // A reader splitting at NUL would take the id a\0b for the two ids a and b.
        if (email.EmailID.view().find('\0') != std::string_view::npos) {
          std::string text = "email ";
          appendQuoted(text, email.EmailID);
          return fail(text + " holds a NUL byte, which -0 cannot write: use -q");
        }
        line = email.EmailID.view();
        line += '\0';
        // Returns here because the line feed added below would become the first byte of the next
        // id.
        return out_.write(line);
      } else {
        appendIdLine(line, email.EmailID.view());
      }
      break;
    case Form::kJson:
      line = render::findJsonLine(email, sender, received);
      if (terminal_) line = term::forTerminal(line, term::FieldKind::kJson);
      break;
    case Form::kTable:
      line = render::findTableRow(email, sender, received, view_);
      break;
  }
  line += '\n';
  return out_.write(line);
}

Result<> Printer::end() {
  if (form_ == Form::kCount) {
    // The total is known only after the last email, so this form writes nothing earlier.
    if (auto written = out_.write(std::to_string(count_) + "\n"); !written) return written;
  }
  return out_.flush();
}

}  // namespace hv::cmd::find
