// emails find: selects quarantined emails by account, sender, recipient, subject, age and size,
// prints them or acts on them. One listing answers the filters it can; details are fetched only for
// the emails left, and only when a filter or the output needs them, over one pipelined connection.
#include "cmd/find.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/answer.hpp"
#include "cmd/bulk.hpp"
#include "cmd/common.hpp"
#include "entity/emails.hpp"
#include "json/fields.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "net/pipeline.hpp"
#include "net/url.hpp"
#include "term/field_text.hpp"
#include "term/rows.hpp"
#include "util/ascii.hpp"
#include "util/output.hpp"

namespace hv::cmd::find {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = util::asciiLower(c);
  return out;
}

// `*` stands for any run of characters, `text` and `glob` both in lower case.
bool globMatches(std::string_view glob, std::string_view text) {
  std::size_t g = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      mark = t;
    } else if (g < glob.size() && glob[g] == text[t]) {
      ++g;
      ++t;
    } else if (star != std::string_view::npos) {
      g = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  if (!allDigits(text)) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// YYYY-MM-DD[(T| )HH:MM[:SS[.fraction]](Z|±HH:MM)]
std::optional<std::int64_t> dateTime(std::string_view text) {
  auto field = [&](std::size_t at, std::size_t size) -> std::optional<int> {
    if (text.size() < at + size) return std::nullopt;
    return number<int>(text.substr(at, size));
  };
  auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  std::tm time{};
  time.tm_year = *year - 1900;
  time.tm_mon = *month - 1;
  time.tm_mday = *day;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  std::int64_t offset = 0;
  if (text.size() > 10) {
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
    auto hour = field(11, 2), minute = field(14, 2);
    if (!hour || !minute || text[13] != ':' || *hour > 23 || *minute > 59) return std::nullopt;
    time.tm_hour = *hour;
    time.tm_min = *minute;
    std::size_t at = 16;
    if (text.size() > at && text[at] == ':') {
      auto second = field(at + 1, 2);
      if (!second || *second > 60) return std::nullopt;
      time.tm_sec = *second;
      at += 3;
      if (text.size() > at && text[at] == '.') {
        ++at;
        const std::size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == digits) return std::nullopt;
      }
    }
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
      offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
      auto hours = number<int>(zone.substr(1, 2)), minutes = number<int>(zone.substr(4, 2));
      if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
      offset = (*hours * 3600 + *minutes * 60) * (zone[0] == '+' ? 1 : -1);
    } else {
      return std::nullopt;  // a local time names no moment
    }
  }
  std::tm normal = time;
  const std::int64_t seconds = timegm(&normal);
  // 2026-02-31 is not a date, though timegm makes one of it.
  if (normal.tm_mday != time.tm_mday || normal.tm_mon != time.tm_mon) return std::nullopt;
  return seconds - offset;
}

}  // namespace

Result<Pattern> readPattern(std::string_view flag, std::string_view value) {
  const std::size_t at = value.find('@');
  const bool glob = value.find('*') != std::string_view::npos;
  const bool hasBlank = std::ranges::any_of(
      value, [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
  const bool address = at != std::string_view::npos &&
                       value.find('@', at + 1) == std::string::npos && at + 1 < value.size();
  if (value.empty() || hasBlank || (!glob && !address)) {
    return fail("--" + std::string(flag) + " takes an address (user@example.com), a domain " +
                "(@example.com) or a pattern with * (*@*.example.com), not \"" +
                std::string(value) + "\"");
  }
  return Pattern{lower(value)};
}

bool matches(const Pattern& pattern, std::string_view address) {
  if (auto open = address.rfind('<'); open != std::string_view::npos) {
    if (auto close = address.find('>', open); close != std::string_view::npos) {
      address = address.substr(open + 1, close - open - 1);
    }
  }
  const std::string text = lower(address);
  if (pattern.text.find('*') != std::string::npos) return globMatches(pattern.text, text);
  if (pattern.text.front() == '@') return text.ends_with(pattern.text);
  return text == pattern.text;
}

Result<std::int64_t> readAge(std::string_view flag, std::string_view value, std::int64_t now) {
  if (value.size() >= 2) {
    const char unit = util::asciiLower(value.back());
    const std::int64_t scale = unit == 'd' ? 86400 : unit == 'h' ? 3600 : unit == 'm' ? 60 : 0;
    if (auto amount = number<std::int64_t>(value.substr(0, value.size() - 1));
        amount && scale && *amount <= now / scale) {
      return now - *amount * scale;
    }
  }
  if (auto moment = dateTime(value)) return *moment;
  return fail("--" + std::string(flag) + " takes an age (30d, 12h, 90m) or a date-time " +
              "(2026-12-01T10:00:00Z), not \"" + std::string(value) + "\"");
}

Result<std::uint64_t> readSize(std::string_view flag, std::string_view value) {
  std::string_view digits = value;
  int shift = 0;
  if (!value.empty()) {
    switch (util::asciiLower(value.back())) {
      case 'k':
        shift = 10;
        break;
      case 'm':
        shift = 20;
        break;
      case 'g':
        shift = 30;
        break;
      default:
        break;
    }
    if (shift) digits.remove_suffix(1);
  }
  auto amount = number<std::uint64_t>(digits);
  if (!amount || *amount > (UINT64_MAX >> shift)) {
    return fail("--" + std::string(flag) + " takes a size in bytes, with K, M or G for 1024, " +
                "1024² or 1024³ of them (500K), not \"" + std::string(value) + "\"");
  }
  return *amount << shift;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  const auto found =
      std::search(text.begin(), text.end(), part.begin(), part.end(),
                  [](char a, char b) { return util::asciiLower(a) == util::asciiLower(b); });
  return part.empty() || found != text.end();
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

}  // namespace hv::cmd::find

namespace hv::cmd {

namespace {

using namespace find;

// What a detail adds to a summary; the rest of the detail (header fields, body) is not kept.
struct Detail {
  std::string Sender;
  std::uint64_t ReceivedDate = 0;
};

constexpr auto jsonFields(json::Type<Detail>) {
  return std::tuple{json::field("sender", &Detail::Sender),
                    json::field("received_date", &Detail::ReceivedDate)};
}

struct FindFlags {
  std::string sender, recipient, subject, olderThan, newerThan, largerThan, smallerThan;
  bool ids = false, count = false, json = false, release = false, remove = false, dryRun = false;
};

FindFlags& findFlags() {
  static FindFlags flags;
  return flags;
}

// The flags read and checked, before anything is sent.
struct Selection {
  std::optional<Pattern> sender, recipient;
  std::string subject;
  std::optional<std::int64_t> before, after;  // received before / after, seconds
  std::optional<std::uint64_t> above, below;  // size in bytes
  enum class Form { kTable, kIds, kCount, kJson } form = Form::kTable;
  const BulkAction* action = nullptr;
  bool dryRun = false;

  bool needsDetails() const {
    return sender || before || after || (!action && (form == Form::kTable || form == Form::kJson));
  }
};

Result<Selection> readSelection(const cli::Command& cmd) {
  const FindFlags& f = findFlags();
  // Named with an empty value is a bad value too.
  auto flagGiven = [&](std::string_view name) {
    const cli::Flag* flag = cmd.flags().find(name);
    return flag != nullptr && flag->changed;
  };
  Selection s;
  const std::int64_t now = std::time(nullptr);
  if (!f.sender.empty() || flagGiven("sender")) {
    auto p = readPattern("sender", f.sender);
    if (!p) return std::unexpected(p.error());
    s.sender = *p;
  }
  if (!f.recipient.empty() || flagGiven("recipient")) {
    auto p = readPattern("recipient", f.recipient);
    if (!p) return std::unexpected(p.error());
    s.recipient = *p;
  }
  s.subject = f.subject;
  for (auto [flag, value, target] : {std::tuple{"older-than", &f.olderThan, &s.before},
                                     std::tuple{"newer-than", &f.newerThan, &s.after}}) {
    if (value->empty() && !flagGiven(flag)) continue;
    auto age = readAge(flag, *value, now);
    if (!age) return std::unexpected(age.error());
    *target = *age;
  }
  for (auto [flag, value, target] : {std::tuple{"larger-than", &f.largerThan, &s.above},
                                     std::tuple{"smaller-than", &f.smallerThan, &s.below}}) {
    if (value->empty() && !flagGiven(flag)) continue;
    auto size = readSize(flag, *value);
    if (!size) return std::unexpected(size.error());
    *target = *size;
  }
  if (int(f.ids) + int(f.count) + int(f.json) > 1) {
    return fail("-q/--ids, -c/--count and --json are different outputs: give one of them");
  }
  if (f.release && f.remove) return fail("--release and --delete: give one of them");
  if ((f.release || f.remove) && (f.ids || f.count || f.json)) {
    return fail("--release and --delete print no list: leave -q, -c and --json out");
  }
  if (f.dryRun && !f.release && !f.remove) return fail("--dry-run goes with --release or --delete");
  s.form = f.ids     ? Selection::Form::kIds
           : f.count ? Selection::Form::kCount
           : f.json  ? Selection::Form::kJson
                     : Selection::Form::kTable;
  s.action = f.release ? &kRelease : f.remove ? &kDelete : nullptr;
  s.dryRun = f.dryRun;
  return s;
}

bool listAnswers(const Selection& s, const entity::EmailItems& email) {
  if (s.recipient) {
    const auto& recipients = *email.Recipients;
    if (std::ranges::none_of(
            recipients, [&](const json::Text& r) { return matches(*s.recipient, r.view()); })) {
      return false;
    }
  }
  if (!containsIgnoringCase(email.Subject.view(), s.subject)) return false;
  if (s.above && !(email.SizeBytes > *s.above)) return false;
  if (s.below && !(email.SizeBytes < *s.below)) return false;
  return true;
}

bool detailAnswers(const Selection& s, const Detail& detail) {
  if (s.sender && !matches(*s.sender, detail.Sender)) return false;
  const auto received = static_cast<std::int64_t>(detail.ReceivedDate);
  if (s.before && !(received < *s.before)) return false;
  if (s.after && !(received > *s.after)) return false;
  return true;
}

// Cuts a line shown on a terminal to `width` columns, at a character's start.
void cutToWidth(std::string& line, std::size_t width) {
  std::size_t used = 0, at = 0;
  while (at < line.size()) {
    std::size_t next = at + 1;
    while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
    used += util::terminalWidth(std::string_view(line).substr(at, next - at));
    if (used > width) {
      line.resize(at);
      return;
    }
    at = next;
  }
}

// Prints the selected emails in the chosen form, one line each, as they are found.
class Printer {
 public:
  Printer(util::Output& out, Selection::Form form)
      : out_(out), form_(form), terminal_(out.terminal()) {
    if (terminal_) width_ = util::terminalColumns(out.fd());
  }

  Result<> header() {
    if (form_ != Selection::Form::kTable) return {};
    if (terminal_) {
      std::string line =
          "ID                RECEIVED              SIZE        ACCOUNT  SENDER  "
          "RECIPIENTS  SUBJECT";
      cutToWidth(line, width_);
      return out_.write(line + "\n");
    }
    return out_.write("ID\tRECEIVED\tSIZE\tACCOUNT\tSENDER\tRECIPIENTS\tSUBJECT\n");
  }

  Result<> email(const entity::EmailItems& email, const Detail* detail) {
    ++count_;
    std::string line;
    switch (form_) {
      case Selection::Form::kCount:
        return {};
      case Selection::Form::kIds:
        if (terminal_) {
          util::appendForTerminal(line, email.EmailID.view(), util::FieldKind::kIdentifier);
        } else {
          line = email.EmailID.view();
        }
        break;
      case Selection::Form::kJson:
        line = jsonLine(email, *detail);
        if (terminal_) line = util::forTerminal(line, util::FieldKind::kJson);
        break;
      case Selection::Form::kTable:
        line = terminal_ ? shownLine(email, *detail) : tabLine(email, *detail);
        break;
    }
    line += '\n';
    return out_.write(line);
  }

  Result<> end() {
    if (form_ == Selection::Form::kCount) {
      if (auto written = out_.write(std::to_string(count_) + "\n"); !written) return written;
    }
    return out_.flush();
  }

 private:
  static std::string recipientsText(const entity::EmailItems& email, std::string_view between) {
    std::string text;
    for (const json::Text& r : *email.Recipients) {
      if (!text.empty()) text += between;
      text += r.view();
    }
    return text;
  }

  static std::string jsonLine(const entity::EmailItems& email, const Detail& detail) {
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
    json::appendString(line, detail.Sender);
    line += R"(,"received_date":")" + utcDateTime(detail.ReceivedDate) + "\"}";
    return line;
  }

  static std::string tabLine(const entity::EmailItems& email, const Detail& detail) {
    std::string line;
    appendTabField(line, email.EmailID.view());
    line += '\t' + utcDateTime(detail.ReceivedDate) + '\t' + std::to_string(email.SizeBytes) + '\t';
    appendTabField(line, email.AccountName.view());
    line += '\t';
    appendTabField(line, detail.Sender);
    line += '\t';
    appendTabField(line, recipientsText(email, ","));
    line += '\t';
    appendTabField(line, email.Subject.view());
    return line;
  }

  std::string shownLine(const entity::EmailItems& email, const Detail& detail) const {
    using util::FieldKind;
    std::string line;
    auto pad = [&](std::size_t from, std::size_t width) {
      const std::size_t shown = util::terminalWidth(std::string_view(line).substr(from));
      line.append(shown < width ? width - shown : 0, ' ');
      line += "  ";
    };
    std::size_t from = line.size();
    util::appendForTerminal(line, email.EmailID.view(), FieldKind::kIdentifier);
    pad(from, 16);
    line += utcDateTime(detail.ReceivedDate);
    line += "  ";
    std::string size = std::to_string(email.SizeBytes);
    line.append(size.size() < 10 ? 10 - size.size() : 0, ' ').append(size).append("  ");
    util::appendForTerminal(line, email.AccountName.view(), FieldKind::kIdentifier);
    line += "  ";
    util::appendForTerminal(line, detail.Sender, FieldKind::kIdentifier);
    line += "  ";
    bool first = true;
    for (const json::Text& r : *email.Recipients) {
      if (!first) line += ',';
      first = false;
      util::appendForTerminal(line, r.view(), FieldKind::kIdentifier);
    }
    line += "  ";
    util::appendForTerminal(line, email.Subject.view(), FieldKind::kLine);
    cutToWidth(line, width_);
    return line;
  }

  util::Output& out_;
  Selection::Form form_;
  bool terminal_;
  std::size_t width_ = 80;
  std::size_t count_ = 0;
};

// How many detail requests wait for their answers at once (bench/README.md).
constexpr std::size_t kInFlight = 32;

// Prints, or gathers for the action, one selected email.
struct Sink {
  const Selection& selection;
  Printer& printer;
  std::map<std::string, std::vector<std::string>>& byAccount;

  Result<> take(const entity::EmailItems& email, const Detail* detail) {
    if (selection.action) {
      byAccount[std::string(email.AccountName.view())].emplace_back(email.EmailID.view());
      return {};
    }
    auto printed = printer.email(email, detail);
    if (!printed) return failWrap("emails find output: ", printed.error());
    return {};
  }
};

// Fetches the details of the emails the listing left, kInFlight at a time over one connection,
// and hands on those the detail filters keep, in the order of the listing.
Result<> fetchDetails(cli::Command& cmd, const Selection& selection,
                      const std::vector<const entity::EmailItems*>& emails, Sink& sink) {
  auto client = httpClient(cmd);
  if (!client) return fail("no connection to the service was set up");
  net::Pipeline pipeline(*client);
  std::size_t sent = 0;
  for (std::size_t answered = 0; answered < emails.size(); ++answered) {
    while (sent < emails.size() && sent - answered < kInFlight) {
      const auto& email = *emails[sent];
      auto url = net::buildUrl({"/accounts/", net::Segment{email.AccountName.view()}, "/emails/",
                                net::Segment{email.EmailID.view()}});
      if (!url) return failWrap("emails find request build: ", url.error());
      auto queued = pipeline.send(makeRequest("GET", std::move(*url), runContext(cmd)));
      if (!queued) return failWrap("emails find request send: ", queued.error());
      ++sent;
    }
    const auto& email = *emails[answered];
    auto answer = pipeline.next();
    if (!answer) return failWrap("emails find request send: ", answer.error());
    if (answer->code == 404) {
      cmd.println("not in the quarantine any more, skipped: " + std::string(email.EmailID.view()));
      continue;
    }
    if (answer->code != 200) {
      return fail("emails find request send: something went wrong: " + answer->status);
    }
    Detail detail;
    auto read = orOutOfMemory([&] {
      json::FirstValueReader reader(detail);
      auto fed = reader.feed(answer->body);
      if (!fed) return Result<>(std::unexpected(fed.error()));
      return *fed ? Result<>() : reader.finish();
    });
    if (!read) return failWrap("emails find response body decode: ", read.error());
    if (!detailAnswers(selection, detail)) continue;
    if (auto taken = sink.take(email, &detail); !taken) return taken;
  }
  return {};
}

Result<> dryRun(cli::Command& cmd, const BulkAction& action, const std::string& account,
                const std::vector<std::string>& ids) {
  util::Output& out = cmd.out();
  for (std::size_t at = 0; at < ids.size(); at += kDefaultBatchSize) {
    auto url = net::buildUrl({"/accounts/", net::Segment{account}, "/emails"});
    if (!url) return failWrap("emails edit request build: ", url.error());
    std::string line = "PUT " + *url + R"( {"ids":[)";
    for (std::size_t i = at; i < std::min(ids.size(), at + kDefaultBatchSize); ++i) {
      if (i != at) line += ',';
      json::appendString(line, ids[i]);
    }
    line += R"(],"operation":)";
    json::appendString(line, action.operation);
    line += '}';
    if (out.terminal()) {
      // Folded here, not by the terminal, so that no id can start a row.
      const std::string shown = util::forTerminal(line, util::FieldKind::kText);
      line.clear();
      util::Rows(util::terminalColumns(out.fd())).append(line, shown);
    }
    line += '\n';
    if (auto written = out.write(line); !written)
      return failWrap("emails find output: ", written.error());
  }
  return out.flush();
}

Result<> runFind(cli::Command& cmd, const cli::Args&) {
  auto selection = readSelection(cmd);
  if (!selection) return std::unexpected(selection.error());
  // Thousands of requests in a row: each is bounded by the client's exchange limit instead.
  if (auto context = runContext(cmd)) context->deadline = net::RunContext::Clock::time_point::max();

  net::Query query;
  const std::string& account = bulkFlags().findAccName;
  if (!account.empty()) query.add("account_name", account);
  auto url = net::buildUrl({"/accounts/root/emails"}, query);
  if (!url) return failWrap("email list request build: ", url.error());
  auto listed = sendExpectingOk(cmd, makeRequest("GET", std::move(*url), runContext(cmd)),
                                "email list request send: ");
  if (!listed) return std::unexpected(listed.error());
  auto arena = std::make_shared<json::Arena>();
  keepUntilExit(arena);
  auto emails = std::make_shared<entity::Emails>();
  keepUntilExit(emails);
  if (auto decoded = decodeBody(**listed, *emails, *arena); !decoded) {
    return failWrap("email list response body decode: ", decoded.error());
  }
  std::vector<const entity::EmailItems*> left;
  if (emails->Items) {
    for (const auto& item : *emails->Items) {
      if (item && listAnswers(*selection, *item)) left.push_back(&*item);
    }
  }

  Printer printer(cmd.out(), selection->form);
  std::map<std::string, std::vector<std::string>> byAccount;
  Sink sink{*selection, printer, byAccount};
  if (!selection->action) {
    if (auto written = printer.header(); !written) {
      return failWrap("emails find output: ", written.error());
    }
  }
  if (selection->needsDetails()) {
    if (auto fetched = fetchDetails(cmd, *selection, left, sink); !fetched) return fetched;
  } else {
    for (const auto* email : left) {
      if (auto taken = sink.take(*email, nullptr); !taken) return taken;
    }
  }
  if (!selection->action) {
    if (auto ended = printer.end(); !ended) return failWrap("emails find output: ", ended.error());
    return {};
  }
  for (const auto& [name, ids] : byAccount) {
    auto acted = selection->dryRun
                     ? dryRun(cmd, *selection->action, name, ids)
                     : actInBatches(cmd, *selection->action, name, ids, kDefaultBatchSize);
    if (!acted) return acted;
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newEmailsFindCmd() {
  auto cmd = std::make_unique<cli::Command>("find", "Select quarantined emails");
  cmd->longHelp =
      "Selects the emails that match every filter given. PATTERN is an address "
      "(user@example.com), a domain (@example.com) or a pattern with *, without regard to case; "
      "AGE is 30d, 12h, 90m or a date-time (2026-12-01T10:00:00Z); SIZE is bytes, with K, M or "
      "G. Prints one line per email, tab-separated on a pipe, or acts on the selection.";
  cmd->argsRule = [](const cli::Command& self, const cli::Args& args) -> Result<> {
    if (!args.empty())
      return fail("unknown command \"" + args[0] + "\" for \"" + self.commandPath() + "\"");
    auto selection = readSelection(self);  // refused before anything is sent
    if (!selection) return std::unexpected(selection.error());
    return {};
  };
  FindFlags& f = findFlags();
  auto& flags = cmd->flags();
  flags.addString(&bulkFlags().findAccName, "acc_name", 'a', "",
                  "An account name, leave it empty to search all accounts");
  flags.addString(&f.sender, "sender", '\0', "", "Sender address, @domain or pattern with *");
  flags.addString(&f.recipient, "recipient", '\0', "",
                  "A recipient's address, @domain or pattern with *");
  flags.addString(&f.subject, "subject", '\0', "", "Text the subject holds, in any case");
  flags.addString(&f.olderThan, "older-than", '\0', "",
                  "Received before: 30d, 12h, 90m or a date-time");
  flags.addString(&f.newerThan, "newer-than", '\0', "",
                  "Received after: 30d, 12h, 90m or a date-time");
  flags.addString(&f.largerThan, "larger-than", '\0', "", "Larger than SIZE (bytes, K, M, G)");
  flags.addString(&f.smallerThan, "smaller-than", '\0', "", "Smaller than SIZE (bytes, K, M, G)");
  flags.addBool(&f.ids, "ids", 'q', false, "Print the ids only");
  flags.addBool(&f.count, "count", 'c', false, "Print the number of emails only");
  flags.addBool(&f.json, "json", '\0', false, "One JSON object per line");
  flags.addBool(&f.release, "release", '\0', false, "Release the selected emails");
  flags.addBool(&f.remove, "delete", '\0', false, "Delete the selected emails, for good");
  flags.addBool(&f.dryRun, "dry-run", '\0', false, "Print the requests instead of sending them");
  cmd->run = runFind;
  return cmd;
}

}  // namespace hv::cmd
