// The recipes of the README (and so of the man page's EXAMPLES), run exactly as printed against
// hv-sandbox and its sample data, with what each one promises checked afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recipes.hpp"
#include "sandbox_shell.hpp"

namespace hv::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Cli = SandboxShell::Cli;

std::vector<docs::Recipe> readmeRecipes() {
  auto recipes = docs::readRecipes(readFile(HV_README));
  if (!recipes) throw std::runtime_error(recipes.error().text);
  return *recipes;
}

std::string scriptOf(std::string_view name) {
  for (const docs::Recipe& recipe : readmeRecipes()) {
    if (recipe.name == name) return recipe.script;
  }
  ADD_FAILURE() << "the README has no recipe " << name;
  return "false\n";
}

// Lines in order, for the recipes whose servers answer in parallel.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What a run left, for failure messages.
std::string transcript(const RunResult& result) {
  return result.describe() + "\n[standard output]\n" + result.out + "[standard error]\n" +
         result.err;
}

// Each test below runs one recipe; a recipe added to the README needs its test, and a test whose
// recipe is gone fails in scriptOf.
TEST(Recipes, EveryRecipeOfTheReadmeIsRun) {
  ASSERT_EQ(::access("/usr/bin/jq", X_OK), 0) << "the recipes need jq (scripts/bootstrap)";
  std::set<std::string> names;
  for (const docs::Recipe& recipe : readmeRecipes()) names.insert(recipe.name);
  const std::set<std::string> tested = {
      "release-account",     "import-senders", "change-one-setting", "emails-from-sender",
      "strip-socket-notice", "not-found",      "fleet-ssh",          "fleet-ansible",
  };
  EXPECT_EQ(names, tested);
}

class Recipe : public ::testing::Test {
 protected:
  SandboxShell shell_;
};

TEST_F(Recipe, ReleaseAccount) {
  const std::string script = scriptOf("release-account");
  RunResult released = shell_.bash(script);
  EXPECT_EQ(released.exitCode, 0) << transcript(released);
  EXPECT_EQ(released.out, "");
  EXPECT_EQ(released.err, "OK\n");

  RunResult globex = shell_.cli({"emails", "list", "--acc_name", "globex", "--json"});
  EXPECT_THAT(globex.out, HasSubstr("\"items\": []")) << transcript(globex);
  RunResult acme = shell_.cli({"emails", "list", "--acc_name", "acme"});
  EXPECT_THAT(acme.out, HasSubstr("7B4D69D40EEB3536")) << "only globex is released";

  // As the README warns: nothing left to release is an error of emails edit.
  RunResult again = shell_.bash(script);
  EXPECT_EQ(again.exitCode, 1) << transcript(again);
  EXPECT_EQ(again.err, "Error: json format expected\n");
}

TEST_F(Recipe, ImportSenders) {
  shell_.writeFile("senders.txt", "boss@partner.example\nnew-supplier.example\n\n");
  RunResult imported = shell_.bash(scriptOf("import-senders"));
  EXPECT_EQ(imported.exitCode, 0) << transcript(imported);
  EXPECT_EQ(imported.out, "OK\n");
  EXPECT_EQ(imported.err, "");

  RunResult list = shell_.cli({"wl-senders", "list"});
  EXPECT_THAT(list.out, EndsWith("EMAILS\n"
                                 "billing@partner.example\n"
                                 "noreply@bank.example\n"
                                 "boss@partner.example\n"
                                 "\n"
                                 "DOMAINS\n"
                                 "trusted-supplier.example\n"
                                 "new-supplier.example\n"))
      << transcript(list);
}

TEST_F(Recipe, ChangeOneSettingKeepsTheOthers) {
  RunResult changed = shell_.bash(scriptOf("change-one-setting"));
  EXPECT_EQ(changed.exitCode, 0) << transcript(changed);
  // What the service stored: the new limit, the usage and the state as they were.
  EXPECT_EQ(changed.out,
            "Name      \t LimitBytes\t UsedBytes\t State\t\n"
            "initech    \t 1073741824 \t 142061     \t blocked \t\n");
  EXPECT_EQ(changed.err, "");
}

TEST_F(Recipe, EmailsFromOneSender) {
  RunResult found = shell_.bash(scriptOf("emails-from-sender"));
  EXPECT_EQ(found.exitCode, 0) << transcript(found);
  EXPECT_EQ(found.out,
            "[\"7B4D69D40EEB3536\",\"Congratulations! You have been selected\"]\n"
            "[\"FF8C53B5A344CA31\",\"Congratulations! You have been selected\"]\n");
  EXPECT_EQ(found.err, "");
}

// A subject is the spammer's: what it holds must not reach the terminal as it is.
TEST(RecipeOnHostileData, EmailsFromOneSenderEscapesControlCharacters) {
  SandboxShell shell(R"({"emails": [{"email_id": "E1", "account_name": "acme",
    "sender": "deals@winner-club.example", "subject": "\u001b]0;owned\u0007Hi",
    "received_date": 1, "body": "", "recipients": []}]})");
  RunResult found = shell.bash(scriptOf("emails-from-sender"));
  EXPECT_EQ(found.exitCode, 0) << transcript(found);
  EXPECT_EQ(found.out, R"(["E1","\u001b]0;owned\u0007Hi"])"
                       "\n");
}

TEST_F(Recipe, StripSocketNoticeWithAndWithoutTheVariable) {
  const std::string script = scriptOf("strip-socket-notice");
  for (Cli cli : {Cli::kVariableSet, Cli::kDefaultSocket}) {
    RunResult names = shell_.bash(script, cli);
    EXPECT_EQ(names.exitCode, 0) << transcript(names);
    EXPECT_EQ(names.out, "acme\nglobex\ninitech\numbrella\nhooli\n");
    EXPECT_EQ(names.err, "");
  }
}

TEST_F(Recipe, NotFoundToldFromFoundAndFromFailure) {
  const std::string script = scriptOf("not-found");
  RunResult found = shell_.bash(script);
  EXPECT_EQ(found.exitCode, 0) << transcript(found);
  EXPECT_EQ(found.out, "\"Congratulations! You have been selected\"\n");
  EXPECT_EQ(found.err, "");

  RunResult release = shell_.cli({"emails", "edit", "-a", "globex", "-i",
                                  R"({"ids": ["51DC24076A852DFF"], "operation": "release"})"});
  ASSERT_EQ(release.exitCode, 0) << transcript(release);
  RunResult missing = shell_.bash(script);
  EXPECT_EQ(missing.exitCode, 0) << transcript(missing);
  EXPECT_EQ(missing.out, "51DC24076A852DFF: not in quarantine\n");
  EXPECT_EQ(missing.err, "the requested email id = \"51DC24076A852DFF\" is not found\n");

  shell_.stopSandbox();
  RunResult failed = shell_.bash(script);
  EXPECT_EQ(failed.out, "") << transcript(failed);
  EXPECT_THAT(failed.err, StartsWith("Error: uds client init: stat "));
  EXPECT_THAT(failed.err, EndsWith("51DC24076A852DFF: hv-cli failed\n"));
}

// ssh and ansible cannot reach other machines here: their stand-ins (sandbox_shell.hpp) run the
// part after the hop on this machine, for two hosts.
TEST_F(Recipe, FleetOverSshAndAnsible) {
  for (std::string_view name : {"fleet-ssh", "fleet-ansible"}) {
    SCOPED_TRACE(name);
    RunResult answered = shell_.bash(scriptOf(name));
    EXPECT_EQ(answered.exitCode, 0) << transcript(answered);
    EXPECT_EQ(sortedLines(answered.out),
              (std::vector<std::string>{R"(mx1.example.net exit=0 blocked=["initech"])",
                                        R"(mx2.example.net exit=0 blocked=["initech"])"}));
  }

  shell_.stopSandbox();
  RunResult ssh = shell_.bash(scriptOf("fleet-ssh"));
  EXPECT_EQ(sortedLines(ssh.out), (std::vector<std::string>{"mx1.example.net exit=1 blocked=",
                                                            "mx2.example.net exit=1 blocked="}))
      << transcript(ssh);
  EXPECT_THAT(ssh.err, HasSubstr("Error: uds client init: "));
  RunResult ansible = shell_.bash(scriptOf("fleet-ansible"));
  EXPECT_EQ(sortedLines(ansible.out),
            (std::vector<std::string>{"mx1.example.net exit=1 blocked=[]",
                                      "mx2.example.net exit=1 blocked=[]"}))
      << transcript(ansible);
}

}  // namespace
}  // namespace hv::test
