// The manual is written from the command tree: what a command does not say of itself stops the
// page, naming the command, and what it says is grouped and listed as the tree has it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cli/command.hpp"
#include "page.hpp"

namespace hv::manpage {
namespace {

using ::testing::HasSubstr;

// hv-cli with a group `things` and, in it, the runnable commands the test adds.
struct SmallTree {
  cli::Command root{"hv-cli", "A tool"};
  cli::Command& things = root.add(std::make_unique<cli::Command>("things", "Things"));

  cli::Command& command(std::string use, std::string out, std::string err = {}) {
    auto cmd = std::make_unique<cli::Command>(std::move(use), "Does it");
    cmd->run = [](cli::Command&, const cli::Args&) -> Result<> { return {}; };
    cmd->manual.out = std::move(out);
    cmd->manual.err = std::move(err);
    return things.add(std::move(cmd));
  }
};

TEST(ManualFromTree, ACommandThatSaysTooLittleIsNamed) {
  struct Case {
    const char* what;
    void (*spoil)(cli::Command&);
    std::string error;
  };
  const Case cases[] = {
      {"no description of standard output", [](cli::Command& cmd) { cmd.manual.out.clear(); },
       "things fetch: what it writes to standard output is not described"},
      {"arguments without a name", [](cli::Command& cmd) { cmd.argsRule = cli::exactArgs(1); },
       "things fetch: its arguments have no name (in its use line or manual)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmallTree tree;
    tree.command("list", "the things.");
    c.spoil(tree.command("fetch", "the thing."));
    auto page = manPage(tree.root, {});
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().text, c.error);
  }
}

TEST(ManualFromTree, CommandsThatPrintAlikeShareAnEntry) {
  SmallTree tree;
  tree.command("list", "the things.", "`OK`.");
  tree.command("fetch <name>", "the thing.").dataOnlyOutput = true;
  tree.command("count", "the things.", "`OK`.");
  cli::Command& named = tree.command("show", "one thing.");
  named.argsRule = cli::exactArgs(1);
  named.manual.arguments = "thing-id";
  auto page = manPage(tree.root, {});
  ASSERT_TRUE(page.has_value()) << page.error().text;
  EXPECT_THAT(*page, HasSubstr(".TP\n\\fBthings list\\fR, \\fBthings count\\fR\n"
                               "Standard output: the things.\n.br\nStandard error: \\fBOK\\fR\\&.\n"
                               ".TP\n\\fBthings fetch\\fR\nStandard output: the thing.\n"
                               ".TP\n\\fBthings show\\fR\nStandard output: one thing.\n"));
  // The commands whose standard output is data only are the ones named as keeping notices apart.
  EXPECT_THAT(*page, HasSubstr("when it then fails (\\fBthings fetch\\fR print it,"));
  EXPECT_THAT(*page, HasSubstr("\\fBhv\\-cli things show\\fR \\fIthing\\-id\\fR\n"));
}

}  // namespace
}  // namespace hv::manpage
