// The page in its order of sections; the hand-written ones say what the tree cannot.
#include "page.hpp"

#include "net/socket_path.hpp"
#include "roff.hpp"

namespace hv::manpage {

namespace {

// Builds the whole manual page as one roff string. The constants hold sections of fixed text
// already written in roff and go in as they stand, while examplesSection and environmentAndFiles
// put theirs together at run time, because they carry the recipes and the default socket path.
// manPage first gets the three sections that can fail from the command tree, then appends
// everything in reading order. Plain text from outside passes through roff, roffMarkdown or
// preformatted on its way in. The constants must not, since their backslashes would then be
// printed instead of obeyed.
constexpr std::string_view kDescription =
    ".SH DESCRIPTION\n"
    ".B hv\\-cli\n"
    "administers the quarantine service of the Halvane mail filter on the local mail "
    "server: it lists, shows, releases and deletes quarantined emails, changes the "
    "quarantine settings of accounts, manages the sender, recipient and authenticated-user "
    "whitelists, and reads and sets sending limits through the service\\(aqs Activity "
    "Monitor.\n"
    ".PP\n"
    "A command sends one HTTP/1.1 request (\\fBso server\\-settings set\\fR a second one when "
    "something changes) over the service\\(aqs Unix-domain socket and prints the answer as text, "
    "as JSON, or as the line \\fBOK\\fR.\n"
    ".PP\n"
    "Every command accepts \\fB\\-h\\fR, \\fB\\-\\-help\\fR, which prints its help without "
    "looking at the service socket, and so does a group called without a command. Every other "
    "command, \\fBhelp\\fR and \\fBcompletion\\fR included, first checks that the socket exists "
    "and fails while it is missing.\n"
    ".PP\n"
    "After the "
    "command\\(aqs name, flags may stand before, between or after its arguments; \\fB\\-\\-\\fR "
    "ends them, so that an argument starting with a dash is not taken for a flag.\n";

// Adjacent literals are joined with nothing between them, so a literal that is followed by a
// request has to end in a line feed: roff obeys .TP or .PP only at the start of a line. The checks
// get an entry of their own because 1 means WARNING there and not an error. For the signal
// paragraph, SIGINT is 2 and SIGPIPE is 13, so the shell reports 130 and 141.
constexpr std::string_view kExitStatus =
    ".SH EXIT STATUS\n"
    ".TP\n.B 0\n"
    "Success. Also when help was printed (asked for with \\fB\\-h\\fR, by the \\fBhelp\\fR "
    "command, even for a command that does not exist, or by calling a group), when "
    "\\fBemails show\\fR reports that the email is not found, and when \\fBso server\\-settings "
    "set\\fR has nothing to update.\n"
    ".TP\n.B 1\n"
    "Any error. The reason is on standard error after \\fBError:\\fR, except for \\fBadd\\fR "
    "given an empty input, whose line is the date, the time and \\fBinput shouldn\\(aqt be "
    "empty\\fR.\n"
    ".TP\n.B 0, 1, 2, 3\n"
    "\\fBcheck quarantine\\fR and \\fBcheck senders\\fR end with the state they found, as "
    "monitoring plugins do: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. UNKNOWN is also a service "
    "that cannot be read (its error is on the status line) and a bad threshold or argument "
    "(followed by the \\fBUsage:\\fR line). \\fBmetrics\\fR exits with 1 when the service "
    "could not be read, after writing \\fBhv_quarantine_up 0\\fR.\n"
    ".PP\n"
    "A second SIGINT or SIGTERM ends the program by that signal, and so does SIGPIPE when the "
    "reader of standard output has gone (a pager quit, \\fBhead\\fR(1) had enough); the shell "
    "then reports 128 plus the signal\\(aqs number.\n";

// The environment section sends its readers to the heading "Reading mail on a terminal" by name,
// so a new wording has to be made in both places. To show an escape as text, \e prints a backslash
// and \& is a mark of no width: \e\&x1b reaches the reader as \x1b. The command line stands
// between .nf and .fi, which stop roff from filling it into a paragraph, and each .RS needs its
// .RE or the rest of the section stays indented.
constexpr std::string_view kNotes =
    ".SH NOTES\n"
    ".SS Input from standard input\n"
    "The \\fB\\-\\-input\\fR (\\fB\\-i\\fR) of \\fBedit\\fR, \\fBadd\\fR and \\fBdelete\\fR holds "
    "the JSON itself; the value \\fB\\-\\fR reads it from standard input instead, up to its end. "
    "An empty input is refused: \\fBadd\\fR ends with its time-stamped line, \\fBdelete\\fR fails "
    "with \\fBEOF\\fR, \\fBedit\\fR with \\fBjson format expected\\fR.\n"
    ".SS settings edit replaces every field\n"
    "\\fBsettings edit\\fR sends all the settings of the account, not only the keys given: a key "
    "left out of the input is sent as 0 (\\fBlimit_bytes\\fR, \\fBused_bytes\\fR) or empty "
    "(\\fBstate\\fR). The account changed is always the one named by \\fB\\-\\-acc_name\\fR "
    "(\\fBroot\\fR when not given); a \\fBname\\fR in the input is sent as it is. To change one "
    "setting, read the account\\(aqs settings, change the key and send them all back (see "
    "EXAMPLES).\n"
    ".SS The socket notice in scripts\n"
    "With \\fBHV_CLI_QUARANTINE_SOCKET_ADDR\\fR set, standard output starts with the "
    "\\fBusing socket:\\fR line, so JSON output is no longer JSON alone. Remove that first line "
    "before a JSON reader sees it (see EXAMPLES), or leave the variable unset where the default "
    "socket is right.\n"
    ".SS Reading mail on a terminal\n"
    "Subjects, senders and bodies are written by whoever sent the email. When standard output or "
    "standard error is a terminal, text from the service is shown so that it can neither act on "
    "the terminal nor pass for something else: control characters, tabs and line ends of one-line "
    "fields, and bidirectional controls appear as backslash escapes such as \\fB\\e\\&x1b\\fR, "
    "\\fB\\e\\&t\\fR or \\fB\\e\\&u202e\\fR; a name (account, sender, recipient, whitelist "
    "entry) that holds such a character or an invisible one, starts or ends with a space or holds "
    "two spaces in a row is shown in double quotes. \\fB\\-\\-json\\fR output stays JSON with "
    "the same value, its strings escaped alike (joiners and variation selectors included).\n"
    ".PP\n"
    "Every row that starts at the first column is the program\\(aqs own: a value longer than the "
    "row is folded with its further rows indented, the terminal\\(aqs width taken from the "
    "terminal, then \\fBCOLUMNS\\fR, then 80. The body of \\fBemails show\\fR starts on the "
    "row after \\fBBody:\\fR, every line of it behind a \\fB|\\fR gutter. An error longer than "
    "1024 bytes shows its start and its end and the number of bytes left out.\n"
    ".PP\n"
    "In the C locale (\\fBLC_ALL\\fR, \\fBLC_CTYPE\\fR and \\fBLANG\\fR unset, or \\fBC\\fR "
    "or \\fBPOSIX\\fR) and wherever the locale\\(aqs character set is not UTF-8, every non-ASCII "
    "character is escaped as well. Set \\fBLANG=C.UTF\\-8\\fR, or any UTF-8 locale, to see them "
    "as text.\n"
    ".PP\n"
    "Pipes and files get the bytes exactly as the service sent them, and so does whatever reads a "
    "pipe: \\fBless\\fR(1), \\fBmore\\fR(1), \\fBhead\\fR(1) and \\fBgrep\\fR(1) pass what "
    "they are given to the terminal, \\fBless\\fR without \\fB\\-R\\fR included (it lets "
    "bidirectional controls through). To read through a pager, ask for the terminal\\(aqs view "
    "with \\fBHV_CLI_ESCAPE=always\\fR:\n"
    ".PP\n"
    ".RS 4\n"
    ".nf\n"
    "HV_CLI_ESCAPE=always hv\\-cli emails list | less\n"
    ".fi\n"
    ".RE\n"
    ".PP\n"
    "On a terminal, \\fBaccounts list\\fR, \\fBsettings list\\fR, the whitelists\\(aq "
    "\\fBlist\\fR, \\fBemails list\\fR, \\fBemails show\\fR, \\fBemails find\\fR "
    "(without \\fB\\-\\-release\\fR or \\fB\\-\\-delete\\fR) and \\fBso stats\\fR "
    "show their output through a pager, given the terminal\\(aqs view (escaped and folded): "
    "\\fBHV_CLI_PAGER\\fR, else \\fBPAGER\\fR, else \\fBless\\fR(1) with "
    "\\fBLESS=FRX\\fR when \\fBLESS\\fR is unset, so output that fits the screen stays on "
    "it unpaged. An empty value or \\fBcat\\fR means no pager, and so does "
    "\\fB\\-\\-no\\-pager\\fR, which every command takes. A pipe is never paged; status "
    "lines and errors on standard error are not paged either: an error shows once the pager has "
    "ended. A pager that cannot be started leaves the output on the terminal; one that quits "
    "early drops the rest, and the command\\(aqs outcome still decides the exit status.\n";

// Dashes in commands and paths are written \- so that they come out as the ASCII minus a shell
// expects when a reader copies them; a bare dash may be set as a typographic hyphen. The zsh line
// is short and does without .nf, but the source line uses it to keep its spacing and stay on a row
// of its own.
constexpr std::string_view kCompletion =
    ".SH COMPLETION\n"
    "The package installs the completion scripts where the shells look for them: "
    "\\fI/usr/share/bash\\-completion/completions/hv\\-cli\\fR (read by bash-completion), "
    "\\fI/usr/share/zsh/vendor\\-completions/_hv\\-cli\\fR and "
    "\\fI/usr/share/fish/vendor_completions.d/hv\\-cli.fish\\fR. Nothing needs to be set up "
    "then for bash and fish. zsh completes from the script once its completion system is on, "
    "which Debian\\(aqs \\fI/etc/zsh/zshrc\\fR does not do (zsh then completes file names "
    "only); this line in \\fI~/.zshrc\\fR turns it on:\n"
    ".PP\n"
    ".RS 4\n"
    "\\fBautoload \\-Uz compinit && compinit\\fR\n"
    ".RE\n"
    ".PP\n"
    "Candidates for account names and email ids come from the service; when it does not "
    "answer within a second, none are offered.\n"
    ".PP\n"
    "Where the scripts are not installed, \\fBhv\\-cli completion\\fR \\fIshell\\fR writes one. "
    "Like every command that runs, it first checks that the service socket exists: a line such "
    "as \\fBsource <(hv\\-cli completion bash)\\fR in a shell\\(aqs start-up file prints an "
    "\\fBError:\\fR line at every new shell while the socket is missing. This form stays silent "
    "and loads nothing then; shells started once the service runs get the script:\n"
    ".PP\n"
    ".RS 4\n"
    ".nf\n"
    "source <(hv\\-cli completion bash 2>/dev/null)\n"
    ".fi\n"
    ".RE\n";

// The .BR macro sets its arguments in bold and roman by turns and joins them without a space,
// which gives the usual bold name with a plain (1). The comma belongs to the roman argument, and
// the last entry has none.
constexpr std::string_view kSeeAlso =
    ".SH SEE ALSO\n"
    ".BR hv\\-sandbox (1),\n"
    ".BR jq (1)\n";

// Keeps the recipes in the order they are given, which is that of the README. With an empty list
// only the heading and the introduction would remain, but readRecipes refuses a README without
// recipes, so main does not get this far with one.
std::string examplesSection(const std::vector<docs::Recipe>& recipes) {
  std::string section =
      ".SH EXAMPLES\n"
      "Each example is a complete command line, or a script where it says so. Each works with "
      "\\fBhv\\-cli\\fR on its default socket and with \\fBHV_CLI_QUARANTINE_SOCKET_ADDR\\fR "
      "set, whose \\fBusing socket:\\fR line it drops before jq reads, and each ends with a "
      "status other than 0 when anything failed (\\fBset \\-o pipefail\\fR makes a failure "
      "anywhere in a pipeline count). The account names and addresses are those of the sample "
      "data of \\fBhv\\-sandbox\\fR(1), against which each example was tried.\n";
  for (const docs::Recipe& recipe : recipes) {
    // The description is running text, so its `code` marks become bold and roff may fill its
    // lines; the script has to keep its line breaks and goes through preformatted. roffMarkdown
    // adds no line feed at the end, hence the one before .PP. preformatted ends with the line feed
    // after .fi, so .RE starts its own line and is obeyed.
    section += ".PP\n" + roffMarkdown(recipe.description) + "\n.PP\n.RS 4\n" +
               preformatted(recipe.script) + ".RE\n";
  }
  return section;
}

// The default path is taken from the constant in the net code, not typed again here, so the page
// follows when it changes. It goes through roff for its dashes and has to stay on the line of .I,
// with a line feed after it to end the request. In the .BR entries the quoted ", " is one
// argument, which keeps the space after the comma.
std::string environmentAndFiles() {
  return ".SH ENVIRONMENT\n"
         ".TP\n"
         ".B HV_CLI_QUARANTINE_SOCKET_ADDR\n"
         "The path of the service socket. When set and not empty it replaces the default path, "
         "and the command prints \\fBusing socket:\\fR and the path first.\n"
         ".TP\n"
         ".B HV_CLI_ESCAPE\n"
         "How text from the service is shown: \\fBauto\\fR (the default, and any other value) "
         "shows it escaped on a terminal and gives pipes and files the exact bytes; "
         "\\fBalways\\fR shows it escaped everywhere, for a pipe to \\fBless\\fR, "
         "\\fBhead\\fR or \\fBgrep\\fR that ends on a terminal; \\fBnever\\fR gives a "
         "terminal the exact bytes too, which lets an email act on it.\n"
         ".TP\n"
         ".BR HV_CLI_PAGER \", \" PAGER\n"
         "The pager of long output on a terminal (see \\fBReading mail on a terminal\\fR): the "
         "first one "
         "set, run by \\fBsh\\fR(1) when it holds more than words; empty or \\fBcat\\fR for "
         "none. Neither set: \\fBless\\fR, with \\fBLESS=FRX\\fR unless \\fBLESS\\fR "
         "is set.\n"
         ".TP\n"
         ".B COLUMNS\n"
         "The width of the terminal when the terminal itself does not tell (80 when neither "
         "does), and of a pipe with \\fBHV_CLI_ESCAPE=always\\fR.\n"
         ".TP\n"
         ".BR LC_ALL \", \" LC_CTYPE \", \" LANG\n"
         "The first one set tells the terminal\\(aqs character set: UTF-8 when its name says so "
         "(\\fBC.UTF\\-8\\fR, \\fBen_US.UTF\\-8\\fR); otherwise, the C locale included, every "
         "non-ASCII character is escaped on a terminal.\n"
         ".SH FILES\n.TP\n.I " +
         roff(net::kDefaultSocketPath) +
         "\n"
         "The default socket of the quarantine service. It must exist before any command that "
         "talks to the service runs.\n";
}

}  // namespace

Result<std::string> manPage(cli::Command& root, const PageInputs& inputs) {
  // The three sections made from the tree are built before any text is joined, so a failure
  // returns its error alone and no half-made page. The first one to fail decides the message: with
  // faults in both the synopsis and the streams, only that of the synopsis is reported.
  auto synopsis = synopsisSection(root);
  if (!synopsis) return std::unexpected(synopsis.error());
  auto commands = commandsSection(root);
  if (!commands) return std::unexpected(commands.error());
  auto streams = streamsSection(root);
  if (!streams) return std::unexpected(streams.error());

  std::string page;
  // The .TH arguments are title, section, date, source and manual name, told apart by spaces. The
  // last two are quoted because they hold spaces. The date is not, so it must be one word and not
  // empty, or the later arguments move up a place: 2031-04-05 goes in as 2031\-04\-05. The version
  // must hold no double quote, which roff passes through unchanged and which would end the
  // argument early.
  page += ".TH HV\\-CLI 1 " + roff(inputs.date) + " \"hv\\-cli " + roff(inputs.version) +
          "\" \"User Commands\"\n";
  // Indexing tools behind whatis and apropos read this section and expect the name, \- and the
  // description on one line, so the root's short help has to be a single line.
  page += ".SH NAME\nhv\\-cli \\- " + roff(root.shortHelp) + "\n";
  // From here on the pieces are joined with nothing between them. Each has to end with a line
  // feed, or the .SH that opens the next one would be printed as text at the end of a sentence.
  page += *synopsis;
  page += kDescription;
  page += quickExamplesSection();
  page += *commands;
  page += *streams;
  page += jsonFieldsSection();
  page += kExitStatus;
  page += diagnosticsSection();
  page += kNotes;
  page += notesAddendum();
  page += permissionsSection();
  page += kCompletion;
  page += examplesSection(inputs.recipes);
  page += environmentAndFiles();
  page += kSeeAlso;
  return page;
}

}  // namespace hv::manpage
