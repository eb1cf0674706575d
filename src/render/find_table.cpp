// The table and JSON lines of emails find.
#include "render/find_table.hpp"

#include <ctime>

#include "json/write.hpp"
#include "term/field_text.hpp"
#include "term/rows.hpp"

namespace hv::render {

namespace {

std::string recipientsText(const entity::EmailItems& email, std::string_view between) {
  std::string text;
  for (const json::Text& r : *email.Recipients) {
    if (!text.empty()) text += between;
    text += r.view();
  }
  return text;
}

std::string tabRow(const entity::EmailItems& email, std::string_view sender,
                   std::uint64_t received) {
  std::string line;
  appendTabField(line, email.EmailID.view());
  line += '\t' + utcDateTime(received) + '\t' + std::to_string(email.SizeBytes) + '\t';
  appendTabField(line, email.AccountName.view());
  line += '\t';
  appendTabField(line, sender);
  line += '\t';
  appendTabField(line, recipientsText(email, ","));
  line += '\t';
  appendTabField(line, email.Subject.view());
  return line;
}

std::string shownRow(const entity::EmailItems& email, std::string_view sender,
                     std::uint64_t received, std::size_t width) {
  using term::FieldKind;
  std::string line;
  auto pad = [&](std::size_t from, std::size_t columns) {
    const std::size_t shown = term::terminalWidth(std::string_view(line).substr(from));
    line.append(shown < columns ? columns - shown : 0, ' ');
    line += "  ";
  };
  std::size_t from = line.size();
  term::appendForTerminal(line, email.EmailID.view(), FieldKind::kIdentifier);
  pad(from, 16);
  line += utcDateTime(received);
  line += "  ";
  std::string size = std::to_string(email.SizeBytes);
  line.append(size.size() < 10 ? 10 - size.size() : 0, ' ').append(size).append("  ");
  term::appendForTerminal(line, email.AccountName.view(), FieldKind::kIdentifier);
  line += "  ";
  term::appendForTerminal(line, sender, FieldKind::kIdentifier);
  line += "  ";
  bool first = true;
  for (const json::Text& r : *email.Recipients) {
    if (!first) line += ',';
    first = false;
    term::appendForTerminal(line, r.view(), FieldKind::kIdentifier);
  }
  line += "  ";
  term::appendForTerminal(line, email.Subject.view(), FieldKind::kLine);
  term::cutToWidth(line, width);
  return line;
}

}  // namespace

std::string findTableHeader(bool terminal, std::size_t width) {
  if (!terminal) return "ID\tRECEIVED\tSIZE\tACCOUNT\tSENDER\tRECIPIENTS\tSUBJECT\n";
  std::string line =
      "ID                RECEIVED              SIZE        ACCOUNT  SENDER  "
      "RECIPIENTS  SUBJECT";
  term::cutToWidth(line, width);
  return line + "\n";
}

std::string findTableRow(const entity::EmailItems& email, std::string_view sender,
                         std::uint64_t received, bool terminal, std::size_t width) {
  return terminal ? shownRow(email, sender, received, width) : tabRow(email, sender, received);
}

std::string findJsonLine(const entity::EmailItems& email, std::string_view sender,
                         std::uint64_t received) {
  std::string line = R"({"id":)";
  json::appendString(line, email.EmailID.view());
  line += R"(,"account_name":)";
  json::appendString(line, email.AccountName.view());
  line += R"(,"size_bytes":)" + std::to_string(email.SizeBytes) + R"(,"recipients":[)";
  bool first = true;
  for (const json::Text& r : *email.Recipients) {
    if (!first) line += ',';
    first = false;
    json::appendString(line, r.view());
  }
  line += R"(],"subject":)";
  json::appendString(line, email.Subject.view());
  line += R"(,"sender":)";
  json::appendString(line, sender);
  line += R"(,"received_date":")" + utcDateTime(received) + "\"}";
  return line;
}

std::string utcDateTime(std::uint64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

void appendTabField(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace hv::render
