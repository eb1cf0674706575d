// The command line as a whole: help, resolution errors, suggestions, the order of steps around the
// root hook, and the socket test.
#include <gtest/gtest.h>

#include "private_run.hpp"
#include "support/harness.hpp"

namespace hv::test {
namespace {

// Compared whole against standard output, so adding a command or rewording a summary means
// changing this text too. The summaries start one space after the longest name: "wl-recipients"
// has 13 letters, so "accounts", with 8, is followed by 6 spaces.
constexpr std::string_view kRootHelp =
    "Halvane quarantine CLI application\n"
    "\n"
    "Usage:\n"
    "  hv-cli [command]\n"
    "\n"
    "Available Commands:\n"
    "  accounts      For working with accounts\n"
    "  check         Monitoring checks for Nagios and Icinga\n"
    "  completion    Generate the autocompletion script for the specified shell\n"
    "  emails        For working with emails\n"
    "  help          Help about any command\n"
    "  metrics       Writes the state of the service in the Prometheus text format\n"
    "  settings      Settings command\n"
    "  so            interaction with Activity Monitor\n"
    "  wl-authusers  Manage whitelist authusers\n"
    "  wl-recipients Manage whitelist recipients\n"
    "  wl-senders    Manage whitelist senders\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for hv-cli\n"
    "\n"
    "Use \"hv-cli [command] --help\" for more information about a command.\n";

// The alias listed here, rm, is the one ArgumentCountIsCheckedBeforeTheHook calls the command by.
constexpr std::string_view kRemoveHelp =
    "A remove subcommand\n"
    "\n"
    "Usage:\n"
    "  hv-cli settings remove <arg> [flags]\n"
    "\n"
    "Aliases:\n"
    "  remove, rm\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for remove\n";

// A socket path that does not exist: commands that reach the hook fail there.
struct MissingSocket : ::testing::Test {
  // Members are initialised in the order they are declared, so dir has to stay above path, and
  // path above the two texts built from it.
  TempDir dir = makeTempDir();
  std::string path = dir / "missing.sock";
  std::string notice = socketNotice(path);
  // The whole of standard error when the hook stops a command. A test that expects notice on one
  // stream and this on the other shows that the hook was reached.
  std::string hookError = "Error: uds client init: stat " + path + ": no such file or directory\n";

  RunResult cli(std::vector<std::string> args) { return run(cliOptions(path, std::move(args))); }
};

// The hook would print the notice and fail on this path, so exit code 0 with nothing but the help
// shows that the --help flag and the bare command are answered before it.
TEST_F(MissingSocket, RootHelpNeedsNoSocket) {
  expectOutcome(cli({}), 0, std::string(kRootHelp), "");
  expectOutcome(cli({"--help"}), 0, std::string(kRootHelp), "");
  expectOutcome(cli({"settings", "remove", "--help"}), 0, std::string(kRemoveHelp), "");
}

// Below a group an unknown word is not an error, while at the root it is one, as "acounts" shows
// in ResolutionAndFlagErrors. Only the start of the help is compared, which leaves the listing of
// subcommands free to change.
TEST_F(MissingSocket, GroupWithExtraWordsPrintsItsHelp) {
  const RunResult result = cli({"accounts", "whatever"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(
      result.out.starts_with("For working with accounts\n\nUsage:\n  hv-cli accounts [command]\n"))
      << escaped(result.out);
  EXPECT_EQ(result.err, "");
}

// The help command is an ordinary command that goes through the hook and fails with it, unlike the
// --help flag in RootHelpNeedsNoSocket.
TEST_F(MissingSocket, HookRunsBeforeHelpAndCompletionCommands) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"help"}, {"help", "wl-senders", "add"}}) {
    SCOPED_TRACE(args.back());
    expectOutcome(cli(args), 1, notice, hookError);
  }
  // What these print is loaded by a shell, so the notice goes to standard error instead.
  for (std::vector<std::string> args : {std::vector<std::string>{"completion", "bash"},
                                        {"completion", "zsh"},
                                        {"completion", "fish"},
                                        {"completion", "powershell"}}) {
    // The shell tells the cases apart; args[0] is "completion" in all four.
    SCOPED_TRACE(args[1]);
    expectOutcome(cli(args), 1, "", notice + hookError);
  }
}

// A completion request survives the failed hook: it exits with 0, and the reason goes to standard
// error under "completion:" instead of "Error:". Standard output keeps to candidates and the
// closing ":4" line, with the notice and the reason both kept off it.
TEST_F(MissingSocket, CompletionGoesOnWithoutTheService) {
  // Commands, flags and fixed values; the accounts of the service are just not there.
  const std::string note =
      "completion: uds client init: stat " + path + ": no such file or directory\n";
  // The letter r is enough to match remove, and a tab separates the candidate from its
  // description. The __completeNoDesc requests below give bare candidates.
  expectOutcome(cli({"__complete", "settings", "r"}), 0, "remove\tA remove subcommand\n:4\n",
                notice + note);
  expectOutcome(cli({"__completeNoDesc", "so", "server-settings", "set", "--limit-mode", ""}), 0,
                "1\n2\n:4\n", notice + note);
  // The argument is an account name, which only the service could list, so the closing line stands
  // alone.
  expectOutcome(cli({"__completeNoDesc", "settings", "remove", ""}), 0, ":4\n", notice + note);
}

// The service is there this time, so the hook passes and the script is really written. Its first
// line must be the first thing on standard output, with the notice alone on the other stream.
TEST(Shell, CompletionScriptIsNotPrecededByTheNotice) {
  ScriptedServer server;
  const RunResult result = runCli(server, {"completion", "bash"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(result.out.starts_with("# bash completion for hv-cli.\n")) << escaped(result.out);
  EXPECT_EQ(result.err, socketNotice(server));
}

// The same arguments give the missing flag error in RequiredFlagIsCheckedAfterTheHook, where the
// socket exists. Here the hook fails first and its error is the one reported.
TEST_F(MissingSocket, HookErrorComesBeforeTheRequiredFlag) {
  expectOutcome(cli({"wl-senders", "add"}), 1, notice, hookError);
}

// No notice is expected on standard output, which is how these cases show that the hook has not
// run. The second one also shows that an alias is held to the same count.
TEST_F(MissingSocket, ArgumentCountIsCheckedBeforeTheHook) {
  expectOutcome(cli({"settings", "remove"}), 1, "", "Error: accepts 1 arg(s), received 0\n");
  expectOutcome(cli({"settings", "rm", "a", "b"}), 1, "", "Error: accepts 1 arg(s), received 2\n");
  expectOutcome(cli({"emails", "show"}), 1, "", "Error: accepts 1 arg(s), received 0\n");
}

TEST(Shell, NoNoticeWithoutTheEnvironmentVariable) {
  // Nothing at the built-in path, whatever listens there on this machine.
  if (const auto why = PrivateRun::unavailable()) GTEST_SKIP() << *why;
  // Created only after the check above, since the test is skipped where private runs are
  // unavailable.
  const PrivateRun isolated;
  RunOptions options = cliOptions({"settings", "remove", "bob"});
  options.env["HV_CLI_QUARANTINE_SOCKET_ADDR"] = "";
  const RunResult result = run(isolated.wrap(options));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Error: uds client init: stat /var/run/halvane/quarantine.sock: no such file or "
            "directory\n");

  // A service on the built-in path: its answer alone, no line naming the socket.
  ScriptedServer server({Reply::status(200)});
  // Makes the scripted service answer at the built-in path inside the private run, so the same
  // command that failed above now succeeds.
  isolated.linkDefaultSocket(server.socketPath());
  // From here the variable is absent altogether rather than assigned, and the expected output has
  // no notice either.
  options.env.erase("HV_CLI_QUARANTINE_SOCKET_ADDR");
  expectOutcome(run(isolated.wrap(options)), 0, "", "OK\n");
  // Stops the test before requests[0] is read from a list that may have no element.
  ASSERT_EQ(server.requests().size(), 1u);
  expectRequest(server.requests()[0], "DELETE", "/quarantine/api/v1/accounts/bob/settings");
}

struct ResolutionCase {
  std::vector<std::string> args;
  std::string err;
};

// All of these end before the hook, so no notice is expected. "acounts" is one letter short of
// accounts; "wl" begins three names and is two replaced letters away from so; "nothing-like-it"
// gets no suggestions. With --json in front, the error names "list", so the word after the unknown
// flag was passed over. Flag errors carry no "Run 'hv-cli --help'" line, while unknown commands
// do.
TEST(Shell, ResolutionAndFlagErrors) {
  const std::vector<ResolutionCase> cases = {
      {{"acounts"},
       "Error: unknown command \"acounts\" for \"hv-cli\"\n\nDid you mean this?\n\taccounts\n\n"
       "Run 'hv-cli --help' for usage.\n"},
      {{"wl"},
       "Error: unknown command \"wl\" for \"hv-cli\"\n\nDid you mean this?\n\twl-authusers\n"
       "\twl-recipients\n\twl-senders\n\tso\n\nRun 'hv-cli --help' for usage.\n"},
      {{"nothing-like-it"},
       "Error: unknown command \"nothing-like-it\" for \"hv-cli\"\nRun 'hv-cli --help' for "
       "usage.\n"},
      {{"--json", "wl-senders", "list"},
       "Error: unknown command \"list\" for \"hv-cli\"\nRun 'hv-cli --help' for usage.\n"},
      {{"--version"}, "Error: unknown flag: --version\n"},
      {{"-v"}, "Error: unknown shorthand flag: 'v' in -v\n"},
      {{"so", "stats", "--limit", "ten"},
       "Error: invalid argument \"ten\" for \"--limit\" flag: invalid syntax\n"},
      {{"emails", "show", "x", "--acc_name"}, "Error: flag needs an argument: --acc_name\n"},
  };
  for (const ResolutionCase& c : cases) {
    SCOPED_TRACE(c.args.front());
    expectOutcome(runCli(c.args), 1, "", c.err);
  }
}

// An unknown topic is still exit code 0. Each word is quoted in backquotes with its tab left as it
// is, and the notice stays alone on standard output.
TEST(Shell, UnknownHelpTopicGoesToStandardError) {
  ScriptedServer server;
  const RunResult result = runCli(server, {"help", "nope", "c\td"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, socketNotice(server));
  EXPECT_TRUE(
      result.err.starts_with("Unknown help topic [`nope` `c\td`]\nUsage:\n  hv-cli [command]\n"))
      << escaped(result.err);
  // Only the usage part follows the message; the full root help would contain this heading.
  EXPECT_EQ(result.err.find("Flags:"), std::string::npos);
}

// The notice on standard output shows that the hook has passed by the time the flags are found
// missing. Several missing flags are reported together in one error.
TEST(Shell, RequiredFlagIsCheckedAfterTheHook) {
  ScriptedServer server;
  expectOutcome(runCli(server, {"wl-senders", "add"}), 1, socketNotice(server),
                "Error: required flag(s) \"input\" not set\n");
  expectOutcome(runCli(server, {"so", "limit", "set"}), 1, socketNotice(server),
                "Error: required flag(s) \"id\", \"limit\", \"so-type\" not set\n");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace hv::test
