/*
 * Pins the help output of the command line tool, mostly as whole texts, so that spacing, order and
 * line breaks are all part of the check. Most tests build a Harness, pass a command line to run
 * and compare the captured output; one builds a small tree of its own, and one calls flagUsages
 * directly on a FlagSet. The help and completion commands and the -h flag show up in the expected
 * texts although the test trees never add them. A second command line gets a new Harness, so flag
 * values and recorded steps don't carry over.
 */
#include <gtest/gtest.h>

#include "cli/help.hpp"
#include "harness.hpp"

namespace hv::cli::test {
namespace {

// Commands are listed by name, not in the order Harness adds them, where settings comes before
// emails. The name column fits the longest name, "wl-recipients" with 13 characters, plus one
// space. The unknown-topic test cuts its expected text out of this constant by searching for
// "Usage:" and the Flags block, so a change to either affects that test too.
constexpr std::string_view kRootHelp = R"(Halvane quarantine CLI application

Usage:
  hv-cli [command]

Available Commands:
  accounts      For working with accounts
  completion    Generate the autocompletion script for the specified shell
  emails        For working with emails
  help          Help about any command
  settings      Settings command
  so            interaction with Activity Monitor
  wl-authusers  Manage whitelist authusers
  wl-recipients Manage whitelist recipients
  wl-senders    Manage whitelist senders

Flags:
  -h, --help   help for hv-cli

Use "hv-cli [command] --help" for more information about a command.
)";

// The usage line keeps the "<arg>" placeholder from the command's use string, while the flag line
// shows the bare name "remove".
constexpr std::string_view kRemoveHelp = R"(A remove subcommand

Usage:
  hv-cli settings remove <arg> [flags]

Aliases:
  remove, rm

Flags:
  -h, --help   help for remove
)";

TEST(Help, RootHelpIsTheSameWhicheverWayItIsAskedFor) {
  // The first element spells out its type so that the element type of the list can be deduced; the
  // others are bare braces. An empty command line must give the same help as asking for it.
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{}, {"--help"}, {"-h"}, {"help"}}) {
    Harness h;
    Outcome o = run(*h.root, line);
    ASSERT_TRUE(o.result) << o.result.error().text;
    EXPECT_EQ(o.out, kRootHelp) << "for " << line.size() << " words";
    EXPECT_EQ(o.err, "");
  }
}

// Help wins over the argument rule: remove wants exactly one argument, yet it succeeds here with
// none and with two. Calling it as "rm" still prints the main name in the usage line.
TEST(Help, RemoveHelpByFlagAliasAndHelpCommand) {
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"settings", "remove", "--help"},
        {"settings", "rm", "-h", "extra", "args"},
        {"help", "settings", "remove"}}) {
    Harness h;
    Outcome o = run(*h.root, line);
    ASSERT_TRUE(o.result);
    EXPECT_EQ(o.out, kRemoveHelp);
  }
}

// A group without an action prints its help and succeeds. The long text replaces the short one and
// keeps its leading line break, while its trailing one doesn't add a second blank line before
// "Usage:".
TEST(Help, GroupHelpKeepsLeadingLineBreakAndListsChildrenByName) {
  Harness h;
  Outcome o = run(*h.root, {"so"});
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.out,
            "\nThis subcommand interacts with the Activity Monitor to return statistics, get/set "
            "settings for\nthe sender objects. \nActivity Monitor operates by the sender "
            "objects. Sender object is an object on behalf of which\nclient sends email. It "
            "could be one of: \"account\", \"domain\", \"script\" or \"sender_email\"\n"
            "\n"
            "Usage:\n"
            "  hv-cli so [command]\n"
            "\n"
            "Available Commands:\n"
            "  limit           The limit value of sender object can be applied on particular "
            "domain, sender email and account\n"
            "  server-settings Operates by the server sender limit settings and allows to set "
            "default limit that is applied for sender objects\n"
            "  stats           Stats (statistics) returns the aggregated view of senders "
            "objects with various filters\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for so\n"
            "\n"
            "Use \"hv-cli so [command] --help\" for more information about a command.\n");
}

TEST(Help, RunnableCommandWithChildrenShowsBothUsageLines) {
  Harness h;
  Outcome o = run(*h.root, {"so", "server-settings", "-h"});
  ASSERT_TRUE(o.result);
  // Checks just the part where the two usage lines meet the child list, and prints the full output
  // on failure. Short names are padded to at least 11 columns plus a space, so "set" is followed
  // by nine spaces.
  EXPECT_NE(o.out.find("Usage:\n  hv-cli so server-settings [flags]\n  hv-cli so server-settings "
                       "[command]\n\nAvailable Commands:\n  set         set operations"),
            std::string::npos)
      << o.out;
}

TEST(Help, ExamplesAndFlagsWithDefaultsAndTypes) {
  Harness h;
  Outcome o = run(*h.root, {"emails", "show", "--help"});
  ASSERT_TRUE(o.result);
  // A flag without a short name is indented so that the long names line up, and a switch shows no
  // type word. The built-in help flag is sorted in among the command's own.
  EXPECT_EQ(o.out,
            "A show subcommand\n"
            "\n"
            "Usage:\n"
            "  hv-cli emails show [flags]\n"
            "\n"
            "Flags:\n"
            "  -a, --acc_name string   An account name which you edit settings (default "
            "\"root\")\n"
            "  -h, --help              help for show\n"
            "      --json              A json output representation\n");

  Harness h2;
  o = run(*h2.root, {"wl-senders", "add", "--help"});
  // The example text appears as written, with its trailing blanks and its tab, and is not indented
  // like the usage lines.
  EXPECT_EQ(o.out,
            "An add subcommand\n"
            "\n"
            "Usage:\n"
            "  hv-cli wl-senders add [flags]\n"
            "\n"
            "Examples:\n"
            "'[{\"type\": \"domain\", \"value\": \"example.com\"}]' \n\tor \n"
            "'[{\"type\": \"email\", \"value\": \"user@example.com\"}]'\n"
            "\n"
            "Flags:\n"
            "  -h, --help           help for add\n"
            "  -i, --input string   Json input\n");
}

// Flags are registered out of order to show that the listing sorts them by name. A default of 0 is
// left out, while -3, true and a quoted, escaped string are shown. The second help line is
// indented by 22 columns, the width of "  -n, --name string" plus three spaces, and the default
// follows the last line of the help.
TEST(FlagUsages, DefaultsShownByTypeAndMultiLineHelpIndented) {
  FlagSet flags;
  bool b = false;
  std::int64_t n = 0;
  std::int64_t zero = 0;
  std::string s;
  flags.addBool(&b, "verbose", 'v', true, "talk more");
  flags.addInt(&n, "count", '\0', -3, "how many");
  flags.addInt(&zero, "zero", '\0', 0, "zero is not shown");
  flags.addString(&s, "name", 'n', "a \"b\"", "first line\nsecond line");
  EXPECT_EQ(flagUsages(flags),
            "      --count int     how many (default -3)\n"
            "  -n, --name string   first line\n"
            "                      second line (default \"a \\\"b\\\"\")\n"
            "  -v, --verbose       talk more (default true)\n"
            "      --zero int      zero is not shown\n");
}

TEST(Help, HiddenAndEmptyGroupsAreNotListedButHelpIs) {
  Command root("tool", "A tool");
  auto hidden = std::make_unique<Command>("secret", "Hidden one");
  // This command has an action, so hiding is the one reason for its absence from the list.
  hidden->hidden = true;
  hidden->run = [](Command&, const Args&) -> Result<> { return {}; };
  root.add(std::move(hidden));
  root.add(std::make_unique<Command>("empty", "A group without runnable children"));
  // Only the grandchild has an action, so listing "outer" requires the search for runnable
  // commands to go down more than one level. "empty" has nothing runnable below it and is dropped.
  auto nested = std::make_unique<Command>("outer", "Group with a runnable grandchild");
  auto inner = std::make_unique<Command>("inner", "Group");
  auto leaf = std::make_unique<Command>("leaf", "Leaf");
  leaf->run = [](Command&, const Args&) -> Result<> { return {}; };
  inner->add(std::move(leaf));
  nested->add(std::move(inner));
  root.add(std::move(nested));
  Outcome o = run(root, {});
  EXPECT_EQ(o.out,
            "A tool\n"
            "\n"
            "Usage:\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  help        Help about any command\n"
            "  outer       Group with a runnable grandchild\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for tool\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
}

// An unknown topic is not a failure: the result is a success, standard output stays empty and the
// message goes to standard error.
TEST(HelpCommand, UnknownTopicWritesRootUsageWithoutFlagsToStandardError) {
  Harness h;
  // The words cover the quoting rule: a word is put in backquotes unless it contains one, in which
  // case double quotes are used. The tab and the non-ASCII letter come through unchanged.
  Outcome o = run(*h.root, {"help", "nothing", "here`", "c\td", "j\xc3\xb6rg"});
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.out, "");
  const std::string usage(kRootHelp.substr(kRootHelp.find("Usage:")));
  std::string withoutFlags = usage;
  // Erases the Flags block together with the blank line before it. The line breaks after the block
  // stay, so one blank line still separates the command list from the closing hint.
  withoutFlags.erase(withoutFlags.find("\n\nFlags:"),
                     std::string_view("\n\nFlags:\n  -h, --help   help for hv-cli").size());
  EXPECT_EQ(o.err,
            "Unknown help topic [`nothing` \"here`\" `c\td` `j\xc3\xb6rg`]\n" + withoutFlags);
  // The root's hook runs for the help command as for others, even when the topic turns out to be
  // unknown.
  EXPECT_EQ(h.steps, std::vector<std::string>{"hook hv-cli help"});
}

// Help for the help command itself: "[command]" in its usage line is an argument placeholder, and
// no command list follows.
TEST(HelpCommand, CommandHelpHasItsLongText) {
  Harness h;
  Outcome o = run(*h.root, {"help", "help"});
  EXPECT_EQ(o.out,
            "Help provides help for any command in the application.\n"
            "Simply type hv-cli help [path to command] for full details.\n"
            "\n"
            "Usage:\n"
            "  hv-cli help [command] [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for help\n");
}

TEST(HelpCommand, CompletionGroupAndShellCommandHelp) {
  Harness h;
  Outcome o = run(*h.root, {"help", "completion"});
  EXPECT_EQ(o.out,
            "Generate the autocompletion script for hv-cli for the specified shell.\n"
            "See each sub-command's help for details on how to use the generated script.\n"
            "\n"
            "Usage:\n"
            "  hv-cli completion [command]\n"
            "\n"
            "Available Commands:\n"
            "  bash        Generate the autocompletion script for bash\n"
            "  fish        Generate the autocompletion script for fish\n"
            "  powershell  Generate the autocompletion script for powershell\n"
            "  zsh         Generate the autocompletion script for zsh\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for completion\n"
            "\n"
            "Use \"hv-cli completion [command] --help\" for more information about a command.\n");
  Harness h2;
  o = run(*h2.root, {"completion", "zsh", "--help"});
  // Only the start and the end of this text are pinned, so the instructions between them can
  // change without breaking the test.
  EXPECT_TRUE(o.out.starts_with("Generate the autocompletion script for zsh.\n\n")) << o.out;
  EXPECT_TRUE(
      o.out.ends_with("Usage:\n  hv-cli completion zsh [flags]\n\nFlags:\n"
                      "  -h, --help              help for zsh\n"
                      "      --no-descriptions   disable completion descriptions\n"))
      << o.out;
}

}  // namespace
}  // namespace hv::cli::test
