// QUICK EXAMPLES of hv-cli(1): one action each, on the sample data of hv-sandbox. The recipes
// test runs every command here against the sandbox, so none can go stale.
#pragma once

#include <array>
#include <string_view>

namespace hv::manpage {

// Holds examples of single actions as pairs of a sentence and the command line that does what it
// says. The data is fixed at compile time, and its views point to string literals, which live as
// long as the program, so nothing here is copied or freed. The texts are plain, without roff
// escapes: a dash or a backslash stands as a user would type it, and escaping is left to the code
// that sets the page.
struct QuickExample {
  std::string_view what;     // Markdown-like: `code` is set in bold
  std::string_view command;  // one command line, as typed
};

// The array takes its length from the entries, so a new one needs no count changed, but each has
// to be spelled QuickExample{...} for that to work. In a command, \\\n is a backslash and a line
// feed, which the shell reads as one continued line. JSON stands in single quotes so that its
// double quotes reach the program; the last command uses double quotes because $HOME has to
// expand. The delete example names another email than the release example, so it does not depend
// on one already handled. The limit 1073741824 is 1024 * 1024 * 1024 bytes, and 86400 is 24 * 60 *
// 60 seconds.
inline constexpr std::array kQuickExamples = {
    QuickExample{"List the quarantined emails of one account:",
                 "hv-cli emails list --acc_name globex"},
    QuickExample{"Show one of them with its header fields and body:",
                 "hv-cli emails show --acc_name globex 51DC24076A852DFF"},
    QuickExample{"Release one email to its recipients (`OK` on standard error):",
                 "hv-cli emails edit --acc_name globex \\\n"
                 "  -i '{\"ids\": [\"51DC24076A852DFF\"], \"operation\": \"release\"}'"},
    QuickExample{"Delete one email for good:",
                 "hv-cli emails edit --acc_name globex \\\n"
                 "  -i '{\"ids\": [\"50590443CE6A5E9F\"], \"operation\": \"delete\"}'"},
    QuickExample{"Add one address to the sender whitelist (a domain is `\"type\": \"domain\"`):",
                 "hv-cli wl-senders add \\\n"
                 "  -i '[{\"type\": \"email\", \"value\": \"orders@supplier.example\"}]'"},
    QuickExample{"Take one domain off the sender whitelist:",
                 "hv-cli wl-senders delete \\\n"
                 "  -i '[{\"type\": \"domain\", \"value\": \"trusted-supplier.example\"}]'"},
    QuickExample{"Change the size limit of one account. `settings edit` sends every field, so give "
                 "the others as `settings list` shows them (or see the recipe "
                 "change-one-setting under EXAMPLES):",
                 "hv-cli settings edit --acc_name initech \\\n"
                 "  -i '{\"limit_bytes\": 1073741824, \"used_bytes\": 142061, \"state\": "
                 "\"blocked\"}'"},
    QuickExample{"Remove the settings of one account:", "hv-cli settings remove hooli"},
    QuickExample{"Change one default sending limit; the others stay as they are:",
                 "hv-cli so server-settings set --domain 600"},
    QuickExample{"Set the sending limit of one sender object (its id and type as `so stats` "
                 "shows them):",
                 "hv-cli so limit set --so-type sender_email --id 3 --limit 400"},
    QuickExample{"The statistics of one account over the last day:",
                 "hv-cli so stats --account-name acme --since 86400"},
    QuickExample{"Check how full one account's quarantine is, as Nagios or Icinga runs it (exit "
                 "status 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN):",
                 "hv-cli check quarantine -a acme -w 80% -c 95%"},
    QuickExample{"Check the sender objects of one account for rate limits and messages near "
                 "their limit:",
                 "hv-cli check senders -a initech"},
    QuickExample{"Write the metrics for the node exporter's textfile collector (the file is "
                 "replaced whole):",
                 "hv-cli metrics --output \"$HOME/hv-cli.prom\""},
};

}  // namespace hv::manpage
