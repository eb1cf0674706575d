// emails find: selects quarantined emails by account, sender, recipient, subject, age and size,
// prints them or acts on them. One listing answers the filters it can; details are fetched only for
// the emails left, and only when a filter or the output needs them, over one pipelined connection.
#include "cmd/find.hpp"

#include <algorithm>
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
#include "net/socket_path.hpp"
#include "net/url.hpp"
#include "render/find_table.hpp"
#include "term/field_text.hpp"
#include "term/rows.hpp"
#include "util/output.hpp"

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
  std::string sender, recipient, subject, olderThan, newerThan, largerThan, smallerThan, output;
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
  bool wide = false;  // the terminal's table shows recipients at any width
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
  if ((!f.output.empty() || flagGiven("output")) && f.output != "wide") {
    return fail("-o/--output takes wide, not \"" + f.output + "\"");
  }
  s.wide = f.output == "wide";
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

// Prints the selected emails in the chosen form, one line each, as they are found.
class Printer {
 public:
  Printer(util::Output& out, Selection::Form form, bool wide)
      : out_(out), form_(form), terminal_(out.terminal()) {
    view_.terminal = terminal_;
    view_.wide = wide;
    view_.now = std::time(nullptr);
    if (terminal_) view_.width = term::terminalColumns(out.fd());
  }

  Result<> header() {
    if (form_ != Selection::Form::kTable) return {};
    return out_.write(render::findTableHeader(view_));
  }

  Result<> email(const entity::EmailItems& email, const Detail* detail) {
    ++count_;
    std::string line;
    switch (form_) {
      case Selection::Form::kCount:
        return {};
      case Selection::Form::kIds:
        if (terminal_) {
          term::appendForTerminal(line, email.EmailID.view(), term::FieldKind::kIdentifier);
        } else {
          line = email.EmailID.view();
        }
        break;
      case Selection::Form::kJson:
        line = render::findJsonLine(email, detail->Sender, detail->ReceivedDate);
        if (terminal_) line = term::forTerminal(line, term::FieldKind::kJson);
        break;
      case Selection::Form::kTable:
        line = render::findTableRow(email, detail->Sender, detail->ReceivedDate, view_);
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
  util::Output& out_;
  Selection::Form form_;
  bool terminal_;
  render::FindTableView view_;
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
  net::Pipeline pipeline(net::socketPathFromEnv().value_or(std::string(net::kDefaultSocketPath)));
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
      const std::string shown = term::forTerminal(line, term::FieldKind::kText);
      line.clear();
      term::Rows(term::terminalColumns(out.fd())).append(line, shown);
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

  Printer printer(cmd.out(), selection->form, selection->wide);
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
  flags.addString(&f.output, "output", 'o', "",
                  "wide: the table on a terminal shows the recipients too");
  flags.addBool(&f.release, "release", '\0', false, "Release the selected emails");
  flags.addBool(&f.remove, "delete", '\0', false, "Delete the selected emails, for good");
  flags.addBool(&f.dryRun, "dry-run", '\0', false, "Print the requests instead of sending them");
  cmd->run = runFind;
  // The selection may be long; the status lines of an act go to standard error, unpaged.
  cmd->pagesOutput = [](const cli::Command&) {
    return !findFlags().release && !findFlags().remove;
  };
  return cmd;
}

}  // namespace hv::cmd
