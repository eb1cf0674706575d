// The hand-written sections that tell a reader what to do: single actions, the fields of each JSON
// output, who may connect, and for every kind of error its cause and the next step.
#include <span>

#include "net/socket_path.hpp"
#include "page.hpp"
#include "quick_examples.hpp"
#include "roff.hpp"

namespace hv::manpage {

namespace {

// A tagged paragraph: the term in bold where it is `code`, then its text.
struct Entry {
  // Markdown that must come out as one line of roff: .TP takes only the next input line as its
  // tag, so whatever followed a line feed would land in the text below it.
  std::string_view term;
  // Both members are views and own nothing. The tables here fill them from string literals, which
  // live as long as the program; a view of a temporary string would dangle.
  std::string_view text;
};

// Turns a table into tagged paragraphs, in table order, which is therefore the reading order on
// the page. Taking a span lets kJsonFields and kDiagnostics share the function although their
// lengths differ. An empty list gives an empty string.
std::string entries(std::span<const Entry> list) {
  std::string out;
  for (const Entry& entry : list) {
    // The line feeds matter, since roff sees a request only at the start of a line and .TP reads
    // its tag from the line after it. Several terms in kDiagnostics begin with three dots, so
    // roffMarkdown() must not leave a bare dot first on the tag line: roff would take the term for
    // a request instead of printing it.
    out += ".TP\n" + roffMarkdown(entry.term) + "\n" + roffMarkdown(entry.text) + "\n";
  }
  return out;
}

// The .PP ends the hanging indent that a tagged paragraph before it would leave and goes back to
// the margin. The closing line feed lets the next piece begin with a request of its own.
std::string paragraph(std::string_view markdown) {
  return ".PP\n" + roffMarkdown(markdown) + "\n";
}

// The .RS 4 moves the margin to the right and .RE moves it back; without the second, the text
// after the block would stay indented. No line feed is added before .RE, so preformatted() has to
// end its result with one, or the request would be printed as part of the last line.
std::string block(std::string_view text) {
  return ".PP\n.RS 4\n" + preformatted(text) + ".RE\n";
}

// Markdown, which entries() converts, so hyphens and apostrophes take no roff escapes here.
// Neighbouring literals are joined with nothing between them: a piece that stops between two words
// needs its own space at the end. kJsonIntro tells the reader that keys keep the order shown, so
// the order in which these texts name the keys carries meaning and should not be changed for
// style.
constexpr Entry kJsonFields[] = {
    {"`accounts list --json`, `settings list --json`",
     "`{\"items\": [...], \"max_count\": N}`. Each item is one account: `name`, `limit_bytes` (the "
     "size limit of its quarantine in bytes, 0 for none), `used_bytes` (the size its quarantine "
     "takes now) and `state` (`active` or `blocked`). The same four keys are the input of "
     "`settings edit`."},
    {"`emails list --json`",
     "`{\"items\": [...], \"max_count\": N}`. Each item sums up one email: `email_id` (the id "
     "`emails show` and `emails edit` take), `size_bytes`, `account_name`, `recipients` (a list), "
     "`subject` and `script_header` (`null`, or `raw`, `domain` and `path` of the script that sent "
     "it)."},
    {"`emails show --json`",
     "The six keys of a list item, then `sender`, `received_date` (the time of receipt as the "
     "service gives it: a number of seconds since 1970-01-01 UTC with hv-sandbox, which jq's "
     "`todate` turns into a date), `header` and `body`. `header` holds lists of values under the "
     "header names `Auto-Submitted`, `Content-Type`, `Content-Transfer-Encoding`, `Date`, `From`, "
     "`Message-Id`, `Mime-Version`, `Received`, `References`, `Subject`, `To`, "
     "`X-Failed-Recipients`, `X-Halvane-Filter-Action`, `X-Halvane-Filter-Info`, "
     "`X-Halvane-Filter-Score`, `X-Mimeole`, `X-Msmail-Priority` and `X-Priority`; the last "
     "three `X-Halvane-Filter` fields are the filter's action, information and score."},
    {"`wl-senders list --json`, `wl-recipients list --json`, `wl-authusers list --json`",
     "`{\"success\": true, \"emails\": [...], \"domains\": [...]}`: the addresses and the domain "
     "names on the whitelist. The input of `add` and `delete` is a list of entries "
     "`{\"type\": \"email\" or \"domain\", \"value\": \"...\"}`."},
    {"`so stats`",
     "`{\"accounts\": [...]}` around the service's answer as it came. Each account, domain, script "
     "and sender email has `id` (what `so limit set --id` takes), `name`, `limit` (its sending "
     "limit, 0 for none), `messages` (sent in the window of `--since`), `quarantined`, "
     "`exclusion`, `rateLimited` and `whitelisted`; an account holds `domains` and `scripts`, a "
     "domain its `sender_emails`, and the objects below an account name it in `account_id`, "
     "sender emails their domain in `domain_id`."},
    {"`so server-settings`, `so server-settings set`",
     "The default limits: `account`, `domain`, `script` and `sender_email` (0 for none) and "
     "`limit_mode` (1: limits count messages by sender; 2: they count recipients)."},
    {"`emails edit --input`",
     "`{\"ids\": [\"ID\", ...], \"operation\": \"release\" or \"delete\"}`."},
};

// Also markdown. It becomes the opening paragraph of the section, ahead of the entries, and says
// once what applies to the JSON outputs in general, so that the entries need not repeat it.
constexpr std::string_view kJsonIntro =
    "An absent list is written `null`, an empty one `[]`; both mean nothing is there. Keys keep "
    "the order shown. Every JSON output is preceded by the `using socket:` line when "
    "`HV_CLI_QUARANTINE_SOCKET_ADDR` is set (see EXAMPLES for removing it before jq reads).";

// Finished roff, unlike the tables: it goes to the page with no conversion, so the escapes are
// written by hand, each backslash doubled for C++. A hyphen that belongs to a command is \- and an
// apostrophe is \(aq; a font change such as \fB needs a \fR after it, or the bold runs on. The
// limit of 10 seconds and the advice of at most 500 ids appear in kDiagnostics as well, so a
// change to either belongs in both places.
constexpr std::string_view kMaxCountAndSince =
    ".SS Max Count\n"
    "The last line of a text listing, and \\fBmax_count\\fR in JSON, is a count the service sends "
    "beside the list, printed as it comes (hv\\-sandbox sends the number of items listed). "
    "hv\\-cli prints every item the service sends; quarantine lists have no paging.\n"
    ".SS The window of so stats\n"
    "\\fBso stats \\-\\-since\\fR \\fIN\\fR asks for the counts of the last \\fIN\\fR seconds, "
    "up to now: the default 3600 is the last hour, 86400 the last day; below 60 counts as 60. "
    "hv\\-cli sends the start of that window (now less the seconds, in seconds since 1970). "
    "\\fB\\-\\-limit\\fR and \\fB\\-\\-offset\\fR page through the accounts, 25 at a time by "
    "default.\n"
    ".SS An edit that failed may have acted\n"
    "A change (\\fBemails edit\\fR, \\fBsettings edit\\fR, \\fBsettings remove\\fR, whitelist "
    "\\fBadd\\fR and \\fBdelete\\fR, \\fBso limit set\\fR, \\fBso server\\-settings set\\fR) that "
    "fails after its request was sent, on the time limit (\\fBtimeout: no complete answer within "
    "10s\\fR, \\fBcontext deadline exceeded\\fR), on an interruption (\\fBcontext canceled\\fR) or "
    "because the connection closed (\\fBEOF\\fR), may still have been carried out: only its answer "
    "was lost. Look at the matching list before sending it again. Releasing thousands of emails in "
    "one request is what runs into the limit: send at most 500 ids per request (see the recipe "
    "release\\-account under EXAMPLES).\n"
    ".SS The installed version\n"
    "hv\\-cli has no version option. The version is the package\\(aqs: \\fBdpkg\\-query \\-W "
    "hv\\-cli\\fR on Debian and Ubuntu, \\fBrpm \\-q hv\\-cli\\fR on the RHEL family; it also "
    "stands at the foot of this page.\n";

// Finished roff that stops in the middle of a line, after the ls command, so that
// permissionsSection() can put the socket path there. It also leaves .RS 4 and .nf open for
// kPermissionsEnd to close, so the two strings only work as a pair.
constexpr std::string_view kPermissions =
    ".SH PERMISSIONS\n"
    "Whoever may connect to the service\\(aqs socket may do everything hv\\-cli does: there is no "
    "login and no other check. Connecting to a Unix-domain socket takes write permission on the "
    "socket file and search (x) permission on every folder of its path; the service decides the "
    "socket\\(aqs owner, group and mode. A socket such as \\fBsrwxr\\-xr\\-x root root\\fR lets "
    "root alone connect; any other user gets \\fBconnect: permission denied\\fR.\n"
    ".PP\n"
    "To let administrators work without root, give the socket a group of its own with write "
    "permission for the group (\\fBsrw\\-rw\\-\\-\\-\\- root halvane\\fR, set in the service\\(aqs "
    "configuration so that it survives a restart) and add them to it:\n"
    ".PP\n"
    ".RS 4\n"
    ".nf\n"
    "groupadd \\-\\-system halvane\n"
    "usermod \\-a \\-G halvane alice    # takes effect at alice\\(aqs next login\n"
    "ls \\-l ";
constexpr std::string_view kPermissionsEnd =
    "\n"
    ".fi\n"
    ".RE\n"
    ".PP\n"
    "hv\\-sandbox(1) takes the socket\\(aqs mode and group as options.\n";

// Markdown for entries(), one entry for each cause or group of messages with the same remedy. The
// order matters: the entry for a status code from emails show says "As above" and relies on the
// 500 and 503 entry before it, and the one for the context deadline refers back to the 10 second
// limit. The terms quote messages a reader will search for, so they have to follow the wording the
// program prints. Words in capitals such as NOTES, FILES and EXAMPLES point to other sections by
// their headings, and recipes are referred to by name, so renaming one means changing it here too.
constexpr Entry kDiagnostics[] = {
    {"`uds client init: stat PATH: no such file or directory`",
     "There is no socket at PATH: the service is not running, or hv-cli looks in the wrong place. "
     "Start the service, or check the path: the default one (FILES), or the one "
     "`HV_CLI_QUARANTINE_SOCKET_ADDR` names, which the `using socket:` line shows."},
    {"`... request send: Get \"URL\": dial unix PATH: connect: connection refused`",
     "The socket file is there but nobody listens on it: the service stopped and left it behind, "
     "or PATH is not a socket at all (`ls -l PATH` shows an `s` first for a socket). Start the "
     "service again. Every command words its failed request in its own way before the colon; "
     "the cause after it is what tells the kinds apart."},
    {"`... connect: permission denied`",
     "This user may not connect to the socket (see PERMISSIONS). Run hv-cli as root or as a "
     "member of the socket's group."},
    {"`... connect: no such file or directory`",
     "The socket went between the check and the connection: the service is restarting. Try again."},
    {"`something went wrong: 404 Not Found`",
     "The service knows no such account or email: check the account name with `accounts list` "
     "and the ids with `emails list --acc_name ACCOUNT`. `emails edit` acts on the ids of the "
     "account `--acc_name` names (`root` when not given)."},
    {"`something went wrong: 400 Bad Request ...`",
     "The service refused the content of the request: an entry that is not an address or a "
     "domain name, an unknown operation or sender-object type. Whitelist `add` and `delete` show "
     "the service's reason after the status; correct the input and send it again."},
    {"`something went wrong: 431 Request Header Fields Too Large`, `... 414 ...`, `... 413 ...`",
     "The request was too large for the service: `emails edit` sends every id in the request's "
     "query as well as in its body. Send at most 500 ids per request (the recipe edit-ids under "
     "EXAMPLES)."},
    {"`something went wrong: 500 ...`, `... 503 ...`",
     "The service failed or is overloaded. Look at its log and try again later; an edit may have "
     "acted (NOTES)."},
    {"`email show: something went wrong: status code N`",
     "As above, for `emails show`, which names the status by its number alone."},
    {"`failed to get statistic: status - CODE, empty response - BOOL`, `failed to update limit "
     "for sender object, got status - CODE`, `wrong response, code - CODE, empty - BOOL`, `failed "
     "to get server settings: status - CODE, ...`, `failed to post server settings, status - "
     "CODE`",
     "The Activity Monitor answered with CODE instead of success (`empty response - true`: the "
     "answer was not JSON). Check that the service runs its Activity Monitor, and its log."},
    {"`bad request: check --id parameter value and corresponding --so-type`",
     "The Activity Monitor has no sender object of that type with that id. Take both from "
     "`so stats`."},
    {"`... timeout: no complete answer within 10s`",
     "The service did not answer whole within 10 seconds: it is busy, or the request asked for "
     "much (thousands of ids in one `emails edit`). A change may still have been made (NOTES): "
     "look before you repeat it, in smaller parts."},
    {"`... context deadline exceeded`",
     "The whole run took longer than 30 seconds (`so server-settings set` makes two requests). "
     "As for the time limit above."},
    {"`interrupting...`, then `... context canceled`",
     "SIGINT (Ctrl-C) or SIGTERM stopped the request. A change may still have been made (NOTES)."},
    {"`... request send: ...: EOF`, `... unexpected EOF`",
     "The service closed the connection without an answer, or in the middle of one: it stopped, "
     "restarted or failed on this request. Look at its log; a change may have been made."},
    {"`EOF`",
     "Alone, from whitelist `delete` (or `add` given only blanks): the input is empty. Give it the "
     "JSON list of entries."},
    {"`json format expected`",
     "The `--input` of `edit` is not one JSON value: it is empty (a jq filter that matched "
     "nothing), cut short, two values, or starts with the `using socket:` line of another "
     "hv-cli's output. Check it with `jq .`."},
    {"`input does not represent a JSON array`",
     "Whitelist `add` and `delete` take a list: put the entries between `[` and `]`."},
    {"`input shouldn't be empty` (after the date and time, without `Error:`)",
     "Whitelist `add` was given an empty `--input`."},
    {"`... unmarshal input: ...`",
     "The input is JSON of the wrong shape: a string where a number belongs, a list where an "
     "object belongs. Compare it with JSON FIELDS."},
    {"`... response body decode: ...`, `... request decode: ...`, `malformed HTTP ...`, "
     "`server response headers exceeded N bytes`",
     "The answer is not what the quarantine service sends: another program listens on the "
     "socket, or a service of another version. Check which program owns the socket "
     "(`ss -xlp`)."},
    {"`... answer body larger than 256 MiB`",
     "A listing too large to hold: list one account at a time (`--acc_name`)."},
    {"`... out of memory`",
     "The answer or the input needed more memory than the process may take (`ulimit -v`, a "
     "control group). List one account at a time, or raise the limit."},
    {"`write /dev/stdout: ...`, `read standard input: ...`",
     "The output could not be written (a full disk, a closed stream: `bad file descriptor`) or "
     "the input could not be read. Check where they are redirected."},
    {"`account name shouldn't be empty`, `show account name shouldn't be empty`",
     "`--acc_name` was given an empty value; name the account."},
    {"`only the 'email' type allowed in the request`",
     "The authenticated-user whitelist takes addresses only; nothing was sent."},
    {"`limit must be a positive integer number`, `wrong value for --so-type: TYPE`, `wrong "
     "value for limit mode: N`",
     "A value the command refuses before sending: limits are -1 (back to the default, `so limit "
     "set` only), 0 (none) or more; the types are `account`, `domain`, `sender_email` and "
     "`script`; the limit mode is 1 or 2."},
    {"`unknown command ...`, `unknown flag: ...`, `required flag(s) \"input\" not set`, `accepts "
     "1 arg(s), received 0`, `invalid argument ...`, `flag needs an argument: ...`",
     "A mistake in the command line; nothing was sent. `hv-cli COMMAND --help` shows what the "
     "command takes."},
    {"`the requested email id = \"ID\" is not found`",
     "Not an error: `emails show` found no such email; the exit status is 0 (see the recipe "
     "not-found under EXAMPLES)."},
};

// Markdown that leads into the list and ends in a colon, so it has to stand directly before the
// entries. It also explains the three dots at the start of many terms: they take the place of the
// part that names the command and the step.
constexpr std::string_view kDiagnosticsIntro =
    "Every error is written on standard error as `Error:`, a space and the text, whose first part "
    "names the command and the step that failed (`email list request send:`), followed by the "
    "cause. The kinds of cause, what they mean and what to do next:";

}  // namespace

// Builds a whole section: heading, opening paragraph, then the examples. The opening text needs no
// .PP, because .SH starts a paragraph itself. The line feed added after it is needed, as the first
// example begins with a request.
std::string quickExamplesSection() {
  std::string section =
      ".SH QUICK EXAMPLES\n" +
      roffMarkdown(
          "Single actions, with the names of the sample data of hv-sandbox(1). Each "
          "prints what the service stored, or `OK`, and exits with 0 on success.") +
      "\n";
  // Each example gives a paragraph saying what it does and, below it, the indented command, in the
  // order of kQuickExamples. The description is read as markdown; the command goes through
  // preformatted() instead, so that characters with a meaning in markdown are not taken as markup.
  for (const QuickExample& example : kQuickExamples) {
    section += paragraph(example.what) + block(example.command);
  }
  return section;
}

// The intro gets its line feed here because entries() starts straight away with .TP, which would
// otherwise be glued to the last sentence and printed.
std::string jsonFieldsSection() {
  return ".SH JSON FIELDS\n" + roffMarkdown(kJsonIntro) + "\n" + entries(kJsonFields);
}

// Returns text that opens with .SS and has no .SH of its own, so the caller has to place it inside
// a section that is already open. The entries in kDiagnostics that say NOTES send the reader to
// its part on edits that may have acted.
std::string notesAddendum() {
  return std::string(kMaxCountAndSince);
}

// Joins the two halves around the default socket path, so the last command of the block reads ls
// -l and the path. The path comes from the constant, so a new default reaches the page without an
// edit here. It alone goes through roff(), since the text on both sides is escaped already and a
// second pass would spoil its requests.
std::string permissionsSection() {
  return std::string(kPermissions) + roff(net::kDefaultSocketPath) + std::string(kPermissionsEnd);
}

// Built like the JSON section: heading, converted intro, then the table as tagged paragraphs. The
// result ends with a line feed, as those of the other section functions do, so a heading appended
// next starts on its own line.
std::string diagnosticsSection() {
  return ".SH DIAGNOSTICS\n" + roffMarkdown(kDiagnosticsIntro) + "\n" + entries(kDiagnostics);
}

}  // namespace hv::manpage
