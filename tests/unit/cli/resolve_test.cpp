/*
 * Checks how command-line words become a command plus its leftover arguments, and which close
 * names are offered for an unknown word. The table cases walk a Harness root with the built-in
 * commands added; smaller trees built by hand isolate one rule at a time, such as children made on
 * demand or a root with its own argument rule. The error texts in the table contain the
 * suggestions too, so a change in the suggestion rules can fail the resolve table as well as the
 * Suggest tests.
 */
#include <gtest/gtest.h>

#include "cli/builtin.hpp"
#include "cli/resolve.hpp"
#include "cli/suggest.hpp"
#include "harness.hpp"

namespace hv::cli::test {
namespace {

// `path` is the full path of the command reached and `rest` what is left for it, in order and with
// flags. An empty `error` means none is expected. After an error the other two still count:
// "account" stays at the root with the word left over.
struct ResolveCase {
  std::vector<std::string> args;
  std::string path;
  std::vector<std::string> rest;
  std::string error = "";
};

TEST(Resolve, Table) {
  const ResolveCase cases[] = {
      {{}, "hv-cli", {}},
      {{"accounts"}, "hv-cli accounts", {}},
      {{"accs", "ls"}, "hv-cli accounts list", {}},
      {{"accounts", "list", "extra", "--json"}, "hv-cli accounts list", {"extra", "--json"}},
      {{"accounts", "extra"}, "hv-cli accounts", {"extra"}},
      {{"settings", "rm", "x"}, "hv-cli settings remove", {"x"}},
      {{"emails", "show", "-a", "acc", "id"}, "hv-cli emails show", {"-a", "acc", "id"}},
      {{"so", "server-settings", "set"}, "hv-cli so server-settings set", {}},
      {{"so", "server-settings", "other"}, "hv-cli so server-settings", {"other"}},
      // Flags before command words: a name the command does not define takes the next word.
      {{"-x=1", "accounts"}, "hv-cli accounts", {"-x=1"}},
      {{"--x=1", "accounts"}, "hv-cli accounts", {"--x=1"}},
      {{"-xy", "accounts"}, "hv-cli accounts", {"-xy"}},
      {{"-x", "accounts"}, "hv-cli", {"-x", "accounts"}},
      {{"accounts", "--json", "list"}, "hv-cli accounts", {"--json", "list"}},
      {{"emails", "--json", "show", "1"}, "hv-cli emails", {"--json", "show", "1"}},
      {{"--json", "wl-senders", "list"},
       "hv-cli",
       {"--json", "wl-senders", "list"},
       "unknown command \"list\" for \"hv-cli\""},
      // "--" ends the search for command words.
      {{"accounts", "--", "list"}, "hv-cli accounts", {"--", "list"}},
      {{"--", "accounts"}, "hv-cli", {"--", "accounts"}},
      // Names and aliases match in full and by case.
      {{"account"},
       "hv-cli",
       {"account"},
       "unknown command \"account\" for \"hv-cli\"\n\nDid you mean this?\n\taccounts\n"},
      {{"Accounts"},
       "hv-cli",
       {"Accounts"},
       "unknown command \"Accounts\" for \"hv-cli\"\n\nDid you mean this?\n\taccounts\n"},
      {{"settings", "RM", "x"}, "hv-cli settings", {"RM", "x"}},
      {{"help", "settings"}, "hv-cli help", {"settings"}},
      {{"completion", "fish"}, "hv-cli completion fish", {}},
      {{"__complete"}, "hv-cli", {"__complete"}, "unknown command \"__complete\" for \"hv-cli\""},
      {{"a b"}, "hv-cli", {"a b"}, "unknown command \"a b\" for \"hv-cli\""},
  };
  for (const ResolveCase& c : cases) {
    std::string trace;
    // The brackets keep the word boundaries visible on a failure: the one word "a b" gives [a b],
    // two words give [a][b].
    for (const std::string& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    // Resolving leaves traces in the tree, such as the alias used, so each case gets a tree of its
    // own.
    Harness h;
    addBuiltinCommands(*h.root);
    Resolution r = resolve(*h.root, c.args);
    EXPECT_EQ(r.command->commandPath(), c.path);
    EXPECT_EQ(r.args, c.rest);
    EXPECT_EQ(r.error ? r.error->text : "", c.error);
  }
}

// Each command on the path keeps the word that was typed for it, so the parent still answers
// "accs" after the child has been reached through "ls".
TEST(Resolve, CalledAsRecordsTheAlias) {
  Harness h;
  Resolution r = resolve(*h.root, {"accs", "ls"});
  EXPECT_EQ(r.command->calledAs(), "ls");
  EXPECT_EQ(r.command->parent()->calledAs(), "accs");
}

// With no children there is no command name to mistype, so the word passes as an argument. The
// second root has a child that does not match, and there the presence of its own rule is what
// keeps the word from being reported as unknown.
TEST(Resolve, RootWithoutChildrenOrWithItsOwnRuleAcceptsWords) {
  Command bare("bare");
  EXPECT_FALSE(resolve(bare, {"anything"}).error);
  Command ruled("ruled");
  ruled.add(std::make_unique<Command>("child"));
  ruled.argsRule = [](const Command&, const Args&) -> Result<> { return {}; };
  EXPECT_FALSE(resolve(ruled, {"anything"}).error);
}

// A tree whose children are made on demand; `made` records each one made, in order.
struct LaterTree {
  std::vector<std::string> made;
  Command root{"tool"};

  // The makers hold `this` and run later, so a tree must stay at its address once built. `name`
  // points to a string literal and outlives the loop. Beta alone gets an alias, to tell lookup by
  // alias from lookup by name.
  LaterTree() {
    for (const char* name : {"alpha", "beta", "gamma"}) {
      root.addLater(
          name,
          name == std::string("beta") ? std::vector<std::string>{"b"} : std::vector<std::string>{},
          [this, name] {
            made.emplace_back(name);
            auto cmd = std::make_unique<Command>(std::string(name) + " <arg>", "short");
            cmd->add(std::make_unique<Command>("leaf"));
            return cmd;
          });
    }
  }
};

// hasChild must answer from the names and aliases given to addLater; asking it makes nothing, for
// a known word or an unknown one.
TEST(Resolve, MakesOnlyTheCommandsOnItsPath) {
  LaterTree t;
  EXPECT_TRUE(t.root.hasChild("b"));
  EXPECT_FALSE(t.root.hasChild("delta"));
  EXPECT_TRUE(t.made.empty());

  Resolution r = resolve(t.root, {"b", "leaf", "x"});
  EXPECT_EQ(r.command->commandPath(), "tool beta leaf");
  // The maker does not set aliases, so this one was carried over from addLater to the finished
  // command.
  EXPECT_EQ(r.command->parent()->aliases, std::vector<std::string>{"b"});
  EXPECT_EQ(t.made, std::vector<std::string>{"beta"});

  // The suggestions for an unknown word list, and so make, every child.
  r = resolve(t.root, {"delta"});
  EXPECT_TRUE(r.error);
  // Beta comes first because the earlier call made it, and it is not made again; alpha and gamma
  // follow in the order they were added.
  EXPECT_EQ(t.made, (std::vector<std::string>{"beta", "alpha", "gamma"}));
  EXPECT_EQ(t.root.children().size(), 3u);
  // Position follows the order of addLater, not of making: beta was made first but stays second.
  EXPECT_EQ(t.root.children()[1]->name(), "beta");
}

// The callback runs at once for what exists, then for each command as it joins the tree. The leaf
// is added to gamma before gamma has a parent, yet it is seen as "tool gamma leaf", so preparing
// waits until the path is complete and goes from parent to child.
TEST(Resolve, PreparesEveryCommandAlsoTheOnesMadeLater) {
  LaterTree t;
  std::vector<std::string> prepared;
  t.root.prepareEach([&](Command& cmd) { prepared.push_back(cmd.commandPath()); });
  EXPECT_EQ(prepared, std::vector<std::string>{"tool"});
  (void)resolve(t.root, {"gamma", "leaf"});
  EXPECT_EQ(prepared, (std::vector<std::string>{"tool", "tool gamma", "tool gamma leaf"}));
  t.root.add(std::make_unique<Command>("late"));
  EXPECT_EQ(prepared.back(), "tool late");
}

// Letters are compared without case. "kitten" to "sitting" costs 3: two replacements and one added
// letter. "abc" to "cab" costs 2: add a c in front, drop the one at the end.
TEST(Suggest, EditDistance) {
  const std::tuple<std::string, std::string, std::size_t> cases[] = {
      {"", "", 0},       {"", "so", 2},
      {"wl", "so", 2},   {"acounts", "accounts", 1},
      {"SO", "so", 0},   {"kitten", "sitting", 3},
      {"abc", "cab", 2}, {"flaw", "lawn", 2},
  };
  for (const auto& [a, b, d] : cases) {
    EXPECT_EQ(editDistance(a, b), d) << a << " / " << b;
    EXPECT_EQ(editDistance(b, a), d) << b << " / " << a;
  }
}

// "wl" is a prefix of three names, while "so" qualifies by distance 2, both letters replaced. It
// comes last because of where it is attached, not because it is a weaker match. "COMPL" is five
// letters short of "completion", so only the prefix rule, ignoring case, can find it.
TEST(Suggest, ByDistanceOrPrefixInOrderOfAttachment) {
  Harness h;
  addBuiltinCommands(*h.root);
  EXPECT_EQ(suggestionsFor(*h.root, "wl"),
            (std::vector<std::string>{"wl-authusers", "wl-recipients", "wl-senders", "so"}));
  EXPECT_EQ(suggestionsFor(*h.root, "acounts"), std::vector<std::string>{"accounts"});
  EXPECT_EQ(suggestionsFor(*h.root, "COMPL"), std::vector<std::string>{"completion"});
  // "help" is within distance 2 of "hel" and starts with it, yet is never offered.
  EXPECT_EQ(suggestionsFor(*h.root, "hel"), std::vector<std::string>{});
  EXPECT_EQ(suggestionText(*h.root, "zzzzzz"), "");
}

// All three names start with "se", so the prefix rule alone would offer each of them. One is
// dropped for being hidden although it can run, one because neither it nor a child can run.
TEST(Suggest, HiddenAndUnlistedChildrenNeverQualify) {
  Command root("tool");
  auto hidden = std::make_unique<Command>("secret");
  hidden->hidden = true;
  hidden->run = [](Command&, const Args&) -> Result<> { return {}; };
  root.add(std::move(hidden));
  root.add(std::make_unique<Command>("search"));  // a group without runnable children
  auto visible = std::make_unique<Command>("seeker");
  visible->run = [](Command&, const Args&) -> Result<> { return {}; };
  root.add(std::move(visible));
  EXPECT_EQ(suggestionsFor(root, "se"), std::vector<std::string>{"seeker"});
}

}  // namespace
}  // namespace hv::cli::test
