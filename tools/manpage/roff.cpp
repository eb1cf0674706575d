// Plain text, and text with `code` marks, made into roff.
#include "roff.hpp"

namespace hv::manpage {

// Makes text fit for roff on three levels: roff escapes single characters, roffMarkdown adds bold
// around the pieces it escapes, and preformatted wraps a block that keeps its lines. roff tracks
// line starts, because a dot or quote there would be read as a request. So "'a" becomes \&\(aqa.
std::string roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    switch (c) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      case '\'':
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      default:
        out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

std::string roffMarkdown(std::string_view text) {
  std::string out;
  bool inCode = false;
  std::size_t at = 0;
  // Font changes are added outside roff, which would escape their backslashes: "a `b-c`" gives a
  // \fBb\-c\fR.
  for (std::size_t tick; (tick = text.find('`', at)) != std::string_view::npos; at = tick + 1) {
    out += roff(text.substr(at, tick - at));
    out += inCode ? "\\fR" : "\\fB";
    inCode = !inCode;
  }
  out += roff(text.substr(at));
  // Ends the bold of an unpaired mark, which would otherwise run on into later text.
  if (inCode) out += "\\fR";
  return out;
}

std::string preformatted(std::string_view text) {
  std::string lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    lines.append(line).push_back('\n');
    start = end + 1;
  }
  // Blank lines at both ends go, inner ones stay; a wholly blank text gives an empty string.
  auto first = lines.find_first_not_of('\n');
  if (first == std::string::npos) return {};
  auto last = lines.find_last_not_of('\n');
  return ".nf\n" + roff(std::string_view(lines).substr(first, last - first + 1)) + "\n.fi\n";
}

}  // namespace hv::manpage
