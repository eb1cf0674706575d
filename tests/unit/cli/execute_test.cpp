/*
 * Runs whole command lines through the command tree and checks the result, both output streams and
 * the order in which hooks and actions fire. The Harness supplies the program's tree and records a
 * step for each hook, pre-run and run action, so a test can show what did not happen as well as
 * what did. Tests of a single rule build a small tree of their own instead. The final tests call
 * execute with hand-made outputs, to observe flushing and write failures that captured strings
 * would hide.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "cli/execute.hpp"
#include "cli/scripts.hpp"
#include "harness.hpp"

namespace hv::cli::test {
namespace {

using Lines = std::vector<std::string>;

// Empty steps are an expectation too: neither a hook nor an action may have run.
struct OutcomeCase {
  Lines args;
  std::string err;  // everything on standard error
  bool ok = false;
  Lines steps = {};
};

TEST(Execute, OutcomeTable) {
  // The cases fix the order of the stages. Flags are parsed and arguments counted first, so
  // "settings remove" fails with no step recorded. Then come the hook and the command's own
  // pre-run, and only after them the check for required flags, which is why "settings edit" fails
  // with two steps done. A required flag counts as set once it is given, even as "--input=" or "-l
  // 0". After "--", "-a" is an ordinary argument. A help flag wins over a wrong number of
  // arguments.
  const OutcomeCase cases[] = {
      {{"acounts"},
       "Error: unknown command \"acounts\" for \"hv-cli\"\n\nDid you mean this?\n\taccounts\n\n"
       "Run 'hv-cli --help' for usage.\n"},
      {{"wl"},
       "Error: unknown command \"wl\" for \"hv-cli\"\n\nDid you mean this?\n\twl-authusers\n"
       "\twl-recipients\n\twl-senders\n\tso\n\nRun 'hv-cli --help' for usage.\n"},
      {{"--json", "wl-senders", "list"},
       "Error: unknown command \"list\" for \"hv-cli\"\nRun 'hv-cli --help' for usage.\n"},
      {{"--version"}, "Error: unknown flag: --version\n"},
      {{"-v"}, "Error: unknown shorthand flag: 'v' in -v\n"},
      {{"accounts", "-x", "list"}, "Error: unknown shorthand flag: 'x' in -x\n"},
      {{"settings", "remove"}, "Error: accepts 1 arg(s), received 0\n"},
      {{"settings", "rm", "a", "b"}, "Error: accepts 1 arg(s), received 2\n"},
      {{"emails", "show", "--acc_name"}, "Error: flag needs an argument: --acc_name\n"},
      {{"completion", "bash", "extra"},
       "Error: unknown command \"extra\" for \"hv-cli completion bash\"\n"},
      {{"settings", "edit"},
       "Error: required flag(s) \"input\" not set\n",
       false,
       {"hook hv-cli settings edit", "prerun hv-cli settings edit"}},
      {{"settings", "edit", "--input="},
       "",
       true,
       {"hook hv-cli settings edit", "prerun hv-cli settings edit", "run hv-cli settings edit"}},
      {{"so", "limit", "set"},
       "Error: required flag(s) \"id\", \"limit\" not set\n",
       false,
       {"hook hv-cli so limit set"}},
      {{"so", "limit", "set", "-l", "0"},
       "Error: required flag(s) \"id\" not set\n",
       false,
       {"hook hv-cli so limit set"}},
      {{"emails", "show", "-a", "bob", "42", "--json"},
       "",
       true,
       {"hook hv-cli emails show", "run hv-cli emails show 42"}},
      {{"emails", "show", "--", "-a"},
       "",
       true,
       {"hook hv-cli emails show", "run hv-cli emails show -a"}},
      {{"accounts", "extra"}, "", true},
      {{"settings", "rm", "--help"}, "", true},
  };
  for (const OutcomeCase& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    // Each case needs a fresh tree, because recorded steps and flag values would carry over from
    // the one before.
    Harness h;
    Outcome o = run(*h.root, c.args);
    EXPECT_EQ(o.result.has_value(), c.ok);
    EXPECT_EQ(o.err, c.err);
    if (!c.ok) {
      EXPECT_EQ(o.out, "");
      // Only the start is compared, since suggestions and the usage hint may follow the error text
      // on standard error.
      EXPECT_TRUE(o.err.starts_with("Error: " + o.result.error().text + "\n"));
    }
    EXPECT_EQ(h.steps, c.steps);
  }
}

TEST(Execute, FlagValuesReachTheProgramWideVariables) {
  Harness h;
  // "-abob" carries its value attached to the shorthand, and --json is still recognised after the
  // positional word.
  ASSERT_TRUE(run(*h.root, {"emails", "show", "-abob", "42", "--json"}).result);
  EXPECT_EQ(h.accName, "bob");
  EXPECT_TRUE(h.json);
  // A harness that ran nothing shows the defaults, so the values above must come from the command
  // line.
  Harness defaults;
  EXPECT_EQ(defaults.accName, "root");
  EXPECT_FALSE(defaults.json);
}

// The persistent hook runs for every command with a run action, the facility's own included, but
// not when help is asked for by flag or a group is called.
TEST(Execute, HookRunsBeforeOwnCommandsButNotForHelpFlagOrGroups) {
  const Lines failing[] = {{"help"},
                           {"help", "nothing"},
                           {"completion", "bash"},
                           {"completion", "powershell", "--no-descriptions"},
                           {"wl-senders", "add"},
                           {"settings", "remove"}};
  for (const Lines& args : failing) {
    Harness h;
    h.hookFails = true;
    Outcome o = run(*h.root, args);
    if (args.back() == "remove") {
      // The argument rule comes before the hook.
      EXPECT_EQ(o.err, "Error: accepts 1 arg(s), received 0\n");
      EXPECT_TRUE(h.steps.empty());
      continue;
    }
    EXPECT_EQ(o.err, "Error: socket missing\n") << args.front();
    EXPECT_EQ(o.out, "");
    // The one step is the failed hook itself; the action behind it was not reached.
    EXPECT_EQ(h.steps.size(), 1u);
  }
  // The completion request runs the hook too, but goes on without it: commands still complete.
  Harness h;
  h.hookFails = true;
  Outcome o = run(*h.root, {"__complete", "wl-"});
  EXPECT_TRUE(o.result);
  EXPECT_EQ(o.out,
            "wl-authusers\tManage whitelist authusers\nwl-recipients\tManage whitelist "
            "recipients\nwl-senders\tManage whitelist senders\n:4\n");
  EXPECT_EQ(o.err, "completion: socket missing\n");
  EXPECT_EQ(h.steps, std::vector<std::string>{"hook hv-cli __complete"});
  // The empty list calls the root without arguments, which prints help. "so limit set -h" lacks
  // its required flags, yet help is shown and neither the hook nor the flag check gets in the way.
  const Lines helping[] = {{},
                           {"-h"},
                           {"completion"},
                           {"completion", "bash", "--help"},
                           {"wl-senders"},
                           {"help", "--help"},
                           {"so", "limit", "set", "-h"}};
  for (const Lines& args : helping) {
    Harness h;
    h.hookFails = true;
    Outcome o = run(*h.root, args);
    EXPECT_TRUE(o.result);
    EXPECT_TRUE(o.out.find("Usage:") != std::string::npos);
    EXPECT_TRUE(h.steps.empty());
  }
}

TEST(Execute, NearestPersistentHookWinsAndSeesTheCommandRun) {
  Harness h;
  Command* so = h.root->findChild("so");
  // This hook replaces the one on the root rather than running after it: the expected steps have
  // no "hook hv-cli so stats". It is handed the leaf being run, not the "so" command it is
  // attached to.
  so->persistentPreRun = [&h](Command& cmd, const Args& args) -> Result<> {
    h.steps.push_back("so hook " + cmd.commandPath() + " " + std::to_string(args.size()));
    return {};
  };
  ASSERT_TRUE(run(*h.root, {"so", "stats", "a", "b"}).result);
  EXPECT_EQ(h.steps, (Lines{"so hook hv-cli so stats 2", "run hv-cli so stats a b"}));
}

TEST(Execute, ContextSetByHookIsReadByTheRunAction) {
  Command root("tool");
  root.persistentPreRun = [](Command& cmd, const Args&) -> Result<> {
    cmd.context() = std::string("connected");
    return {};
  };
  std::string seen = "nothing";
  bool emptyBefore = false;
  auto leaf = std::make_unique<Command>("go");
  // The reference stays usable after the move, because the root now owns the same object.
  Command& go = root.add(std::move(leaf));
  // Taken before the run, to show that the context comes from the hook and was not there from the
  // start.
  emptyBefore = !go.context().has_value();
  go.run = [&seen](Command& cmd, const Args&) -> Result<> {
    if (auto* text = cmd.contextAs<std::string>()) seen = *text;
    return {};
  };
  ASSERT_TRUE(run(root, {"go"}).result);
  EXPECT_TRUE(emptyBefore);
  EXPECT_EQ(seen, "connected");
}

TEST(Execute, ShellCommandsWriteTheirScriptToStandardOutput) {
  Harness h;
  Outcome o = run(*h.root, {"completion", "bash"});
  ASSERT_TRUE(o.result);
  // The script is built for the name of the root command, and the last argument asks for
  // descriptions; --no-descriptions turns it to false below.
  EXPECT_EQ(o.out, completionScript(Shell::kBash, "hv-cli", true));
  Harness h2;
  o = run(*h2.root, {"completion", "fish", "--no-descriptions"});
  EXPECT_EQ(o.out, completionScript(Shell::kFish, "hv-cli", false));
  EXPECT_EQ(h2.steps, std::vector<std::string>{"hook hv-cli completion fish"});
}

TEST(Execute, MarkingAnUnknownFlagRequiredFails) {
  Command cmd("x");
  // The mistake is reported at the moment of marking, before any command line is run.
  EXPECT_EQ(cmd.markFlagRequired("nope").error().text, "no such flag -nope");
}

TEST(Execute, CompletionIsNotAddedOverAChildCalledThat) {
  Command root("tool");
  auto own = std::make_unique<Command>("complete-me", "Mine");
  // An alias is enough to claim the name: the built-in command stays out even though the child's
  // real name is different.
  own->aliases = {"completion"};
  own->run = [](Command& cmd, const Args&) -> Result<> {
    cmd.println("own");
    return {};
  };
  root.add(std::move(own));
  Outcome o = run(root, {"completion"});
  // println writes to standard error, which leaves standard output to the real result of a
  // command.
  EXPECT_EQ(o.err, "own\n");
  EXPECT_EQ(root.children().size(), 2u);  // complete-me and help
}

TEST(Execute, TheCompleteRequestIsOnlyThereWhenSelected) {
  Harness h;
  Outcome o = run(*h.root, {"help", "__complete"});
  EXPECT_TRUE(o.err.starts_with("Unknown help topic [`__complete`]\n")) << o.err;
  EXPECT_EQ(h.root->findChild("__complete"), nullptr);
  o = run(*h.root, {"__completeNoDesc", "acc"});
  EXPECT_EQ(o.out, "accounts\n:4\n");
  // After a completion request the root is as before; the hidden command does not stay in the
  // tree.
  EXPECT_EQ(h.root->findChild("__complete"), nullptr);
}

// Both outputs on one file show the order a terminal would: what was written to standard output
// before a message or an error stays in front of it.
TEST(Execute, StandardOutputIsFlushedBeforeMessagesAndErrors) {
  Command root("tool");
  auto leaf = std::make_unique<Command>("go");
  leaf->run = [](Command& cmd, const Args&) -> Result<> {
    (void)cmd.out().write("partial\n");
    cmd.println("note");
    (void)cmd.out().write("more\n");
    return fail("boom");
  };
  root.add(std::move(leaf));
  // Both outputs share one descriptor and therefore one file position, so the file shows the real
  // order of the writes. With two files a late flush would go unnoticed.
  const int fd = memfd_create("shared", 0);
  util::Output out(fd, "/dev/stdout");
  util::Output err(fd, "/dev/stderr");
  auto result = execute(root, {"go"}, out, err);
  EXPECT_FALSE(result);
  char buffer[256] = {};
  // pread takes its own offset, so the text can be read from the start without moving the shared
  // position back.
  const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
  close(fd);
  // "partial" was still buffered when the note was printed, and "more" when the error was; each
  // had to be flushed first to end up in front.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "partial\nnote\nmore\nError: boom\n");
}

TEST(Execute, AFailedWriteToStandardOutputIsTheError) {
  Harness h;
  const int errFd = memfd_create("err", 0);
  // Descriptor -1 makes the write fail. The empty command line prints help to standard output, so
  // the command itself succeeds and the failed write alone turns the result into an error.
  util::Output out(-1, "/dev/stdout");
  util::Output err(errFd, "/dev/stderr");
  auto result = execute(*h.root, {}, out, err);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "write /dev/stdout: bad file descriptor");
  char buffer[256] = {};
  const ssize_t n = pread(errFd, buffer, sizeof buffer - 1, 0);
  close(errFd);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)),
            "Error: write /dev/stdout: bad file descriptor\n");
}

}  // namespace
}  // namespace hv::cli::test
