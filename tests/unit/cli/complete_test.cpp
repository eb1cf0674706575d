/*
 * Exercises the completion protocol that the shell scripts talk to. A request runs the hidden
 * completion command with the words typed so far, and the answer is one candidate per line, with
 * an optional description after a tab, closed by a line with a colon and a number that tells the
 * shell how to behave. Candidates come from subcommands, flag names, or callbacks that the tests
 * attach to flags and commands. The last tests call the formatter directly with awkward values.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "cli/complete.hpp"
#include "harness.hpp"

namespace hv::cli::test {
namespace {

using Lines = std::vector<std::string>;

// The last word is the one being completed, so "" asks for what may follow a finished word. The
// words are taken by value because the command name is inserted in front of them. Only standard
// output is returned, as that is what the shell would read.
std::string request(Harness& h, Lines words) {
  words.insert(words.begin(), "__complete");
  Outcome o = run(*h.root, words);
  EXPECT_TRUE(o.result);
  return o.out;
}

TEST(CompleteRequest, ChildrenOfTheCommandReachedSortedWithDescriptions) {
  Harness h;
  // The closing ":4" tells the shell not to fall back to file names.
  EXPECT_EQ(request(h, {""}),
            "accounts\tFor working with accounts\n"
            "completion\tGenerate the autocompletion script for the specified shell\n"
            "emails\tFor working with emails\n"
            "help\tHelp about any command\n"
            "settings\tSettings command\n"
            "so\tinteraction with Activity Monitor\n"
            "wl-authusers\tManage whitelist authusers\n"
            "wl-recipients\tManage whitelist recipients\n"
            "wl-senders\tManage whitelist senders\n"
            ":4\n");
  EXPECT_EQ(request(h, {"wl-s"}), "wl-senders\tManage whitelist senders\n:4\n");
  EXPECT_EQ(request(h, {"accs", ""}), "list\tA list subcommand\n:4\n");
  // No file names where no rule asks for them.
  EXPECT_EQ(request(h, {"accounts", "list", ""}), ":4\n");
}

TEST(CompleteRequest, WithoutDescriptions) {
  Harness h;
  Outcome o = run(*h.root, {"__completeNoDesc", "wl"});
  EXPECT_EQ(o.out, "wl-authusers\nwl-recipients\nwl-senders\n:4\n");
}

TEST(CompleteRequest, FlagNamesForADash) {
  Harness h;
  // A flag with a shorthand gives two lines with the same description, and the shorthand follows
  // directly after its long name.
  EXPECT_EQ(request(h, {"emails", "show", "-"}),
            "--acc_name\tAn account name which you edit settings\n"
            "-a\tAn account name which you edit settings\n"
            "--help\thelp for show\n"
            "-h\thelp for show\n"
            "--json\tA json output representation\n"
            ":4\n");
  EXPECT_EQ(request(h, {"emails", "show", "--j"}), "--json\tA json output representation\n:4\n");
  // After "--" everything is positional: a leaf without a rule offers nothing.
  EXPECT_EQ(request(h, {"emails", "show", "--", "-"}), ":4\n");
}

TEST(CompleteRequest, FlagValuesFromTheFlagsCallback) {
  Harness h;
  Command* show = h.root->findChild("emails")->findChild("show");
  std::vector<Lines> seenArgs;
  // The callback receives the positional words before the flag and only the value part of the word
  // being completed. The lambda captures seenArgs by reference, so that must outlive the requests.
  show->flags().find("acc_name")->complete = [&](Command& cmd, const Args& args,
                                                 std::string_view partial) {
    seenArgs.push_back(args);
    // The two bits combine: 4 for no file names plus 2 for no blank after the word give the ":6"
    // expected below.
    Completion c{.candidates = {}, .directive = kDirectiveNoFileComp | kDirectiveNoSpace};
    for (std::string name : {"bob", "bill", "root"}) {
      if (name.starts_with(partial)) c.candidates.push_back({name, "account of " + name});
    }
    EXPECT_EQ(cmd.name(), "show");
    return c;
  };
  EXPECT_EQ(request(h, {"emails", "show", "id1", "--acc_name", "b"}),
            "bob\taccount of bob\nbill\taccount of bill\n:6\n");
  EXPECT_EQ(request(h, {"emails", "show", "-a", ""}),
            "bob\taccount of bob\nbill\taccount of bill\nroot\taccount of root\n:6\n");
  // The shell replaces the whole word, so the candidate has to repeat "--acc_name=", although the
  // callback was asked about "r" alone.
  EXPECT_EQ(request(h, {"emails", "show", "--acc_name=r"}),
            "--acc_name=root\taccount of root\n:6\n");
  // Only the first request had a positional word in front of the flag.
  EXPECT_EQ(seenArgs, (std::vector<Lines>{{"id1"}, {}, {}}));
  // Without a callback nothing, and no file names either.
  EXPECT_EQ(request(h, {"settings", "edit", "--input", ""}), ":4\n");
  EXPECT_EQ(request(h, {"emails", "show", "--json", ""}), ":4\n");  // takes no separate value
  EXPECT_EQ(request(h, {"emails", "show", "--json="}), ":4\n");
}

TEST(CompleteRequest, PositionalCallbackAfterChildren) {
  Harness h;
  Command* server = h.root->findChild("so")->findChild("server-settings");
  // The number in the candidate shows how many finished words the callback was given: arg0 at
  // first, arg1 after "x".
  server->completeArgs = [](Command&, const Args& args, std::string_view) {
    return Completion{.candidates = {{"arg" + std::to_string(args.size()), ""}},
                      .directive = kDirectiveNoSpace};
  };
  // Subcommands come first and the callback's values after them. Once a positional word is there,
  // as in the next request, subcommands are no longer offered. The directive is the callback's own
  // 2, without an added 4.
  EXPECT_EQ(request(h, {"so", "server-settings", ""}),
            "set\tset operations with the sender objects settings\narg0\n:2\n");
  EXPECT_EQ(request(h, {"so", "server-settings", "x", ""}), "arg1\n:2\n");
}

TEST(CompleteRequest, ValuesThatBeginWithADashWaitForTheDoubleDash) {
  Harness h;
  Command* show = h.root->findChild("emails")->findChild("show");
  show->completeArgs = [](Command&, const Args&, std::string_view partial) {
    Completion c{.candidates = {}, .directive = kDirectiveNoFileComp};
    // A value such as "-5A" would be parsed as a flag, so before "--" it is held back, and a "--"
    // candidate says how many values wait behind it. With "7" typed no held-back value matches, so
    // that hint is left out too.
    for (std::string id : {"-5A", "-7B", "7F"}) {
      if (id.starts_with(partial)) c.candidates.push_back({id, "id " + id});
    }
    return c;
  };
  EXPECT_EQ(request(h, {"emails", "show", ""}),
            "7F\tid 7F\n--\tbefore 2 values that begin with \"-\"\n:4\n");
  EXPECT_EQ(request(h, {"emails", "show", "7"}), "7F\tid 7F\n:4\n");
  EXPECT_EQ(request(h, {"emails", "show", "--", ""}), "-5A\tid -5A\n-7B\tid -7B\n7F\tid 7F\n:4\n");
}

TEST(CompleteRequest, ALongListIsCutAndSaysSo) {
  Harness h;
  Command* show = h.root->findChild("emails")->findChild("show");
  show->completeArgs = [](Command&, const Args&, std::string_view) {
    Completion c{.candidates = {}, .directive = kDirectiveNoFileComp};
    // One candidate more than the limit is needed to trigger the cut.
    for (std::size_t i = 0; i < kMaxCandidates + 1; ++i) {
      c.candidates.push_back({"id" + std::to_string(i), ""});
    }
    return c;
  };
  std::string out = request(h, {"emails", "show", ""});
  // One line for each kept candidate plus the directive line.
  EXPECT_EQ(std::ranges::count(out, '\n'), kMaxCandidates + 1);
  // The last one kept is id199, so 200 candidates survive. The 20 is the callback's 4 plus 16, a
  // bit that marks the cut list.
  EXPECT_TRUE(out.ends_with("\nid199\n:20\n")) << out.substr(out.size() - 40);
  show->completeArgs = [](Command&, const Args&, std::string_view) {
    Completion c{.candidates = {}, .directive = kDirectiveNoFileComp};
    // A list of exactly the limit is not cut, so the directive stays at 4.
    for (std::size_t i = 0; i < kMaxCandidates; ++i) c.candidates.push_back({"id", ""});
    return c;
  };
  EXPECT_TRUE(request(h, {"emails", "show", ""}).ends_with("\nid\n:4\n"));
}

TEST(CompleteRequest, HelpCompletesCommandPaths) {
  Harness h;
  EXPECT_EQ(request(h, {"help", "wl-senders", ""}),
            "add\tAn add subcommand\ndelete\tA delete subcommand\nlist\tA list subcommand\n:4\n");
  // An unknown topic offers nothing here, whereas an unknown command in an ordinary request is
  // reported as an error.
  EXPECT_EQ(request(h, {"help", "nope", ""}), ":4\n");
  EXPECT_EQ(request(h, {"completion", "bash", ""}), ":4\n");
}

TEST(CompleteRequest, ErrorsGiveTheErrorDirectiveAndANoteOnStandardError) {
  Harness h;
  // The run counts as successful although completion failed. The message goes to standard error,
  // because on standard output the shell would take it for a candidate.
  Outcome o = run(*h.root, {"__complete", "nope", ""});
  EXPECT_TRUE(o.result);
  EXPECT_EQ(o.out, ":1\n");
  EXPECT_EQ(o.err, "completion: unknown command \"nope\" for \"hv-cli\"\n");
  o = run(*h.root, {"__complete", "emails", "show", "--bad", ""});
  EXPECT_EQ(o.out, ":1\n");
  EXPECT_EQ(o.err, "completion: unknown flag: --bad\n");
  o = run(*h.root, {"__complete", "emails", "show", "--bad=x"});
  EXPECT_EQ(o.out, ":1\n");
}

// A tab separates value from description and a newline ends the entry, so a value containing
// either is dropped whole. A description is only display text and is repaired instead: its tab
// becomes a blank and everything from the newline on is cut.
TEST(FormatCompletion, DropsValuesThatBreakTheLinesAndKeepsFirstDescriptionLine) {
  Completion c{.candidates = {{"a\tb", "x"}, {"ok", "one\ttwo\nthree"}, {"bad\n", ""}},
               .directive = kDirectiveNoFileComp};
  EXPECT_EQ(formatCompletion(c, true), "ok\tone two\n:4\n");
  EXPECT_EQ(formatCompletion(c, false), "ok\n:4\n");
}

TEST(FormatCompletion, KeepsTheTerminalFromValuesAndDescriptionsOfTheService) {
  Completion c{.candidates = {{"evil\x1b[2J", "x"},
                              {"acct", "Win \x1b]0;owned\x07 now\xe2\x80\xae"},
                              {"caf\xc3\xa9", "ok"}},
               .directive = 4};
  EXPECT_EQ(formatCompletion(c, true),
            "acct\tWin \\x1b]0;owned\\a now\\u202e\ncaf\xc3\xa9\tok\n:4\n");
}

}  // namespace
}  // namespace hv::cli::test
