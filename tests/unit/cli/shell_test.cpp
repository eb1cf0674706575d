// Drives the generated completion scripts in the real shells. A fake program stands in for the
// application: it records the arguments it was called with and prints a canned answer, so each
// test sees both what a script asks and what it makes of the answer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/scripts.hpp"

namespace hv::cli {
namespace {

namespace fs = std::filesystem;

// `status` stays -1 when the shell could not be started or did not exit normally, so it cannot be
// mistaken for an exit code.
struct ShellRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Nothing is special to a POSIX shell between single quotes except the quote itself, which is
// written by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'. Quoting
// may be nested, as runShell does with a script that already holds quoted words.
std::string singleQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A file that cannot be opened reads as empty text.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// shell can look at it.
void writeFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The newline at the end of the text adds no empty item, and empty text gives no items, which is
// how "nothing offered" appears in the tests.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Gives each test a temporary folder with the fake program and the scripts in both variants. A
// test calls answer() first, then runs a shell, then reads args(); both files keep their content
// until the next write, so args() reports the latest call.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
    // folder's name.
    char pattern[] = "/tmp/cli-shell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Brackets make an empty argument visible as []. The line on standard error is there to be
    // swallowed: the tests expect the shell's own standard error to be empty, so a script that
    // lets it through fails.
    writeFile(dir_ / "fakeprog",
              "#!/bin/sh\n"
              "here=$(dirname \"$0\")\n"
              "printf '[%s]' \"$@\" > \"$here/args\"\n"
              "cat \"$here/answer\"\n"
              "echo 'noise on standard error' >&2\n");
    // Without the execute permission the shells could not start the program by name.
    fs::permissions(dir_ / "fakeprog", fs::perms::owner_all);
    // A name for the shells to find when a script falls back to completing files.
    writeFile(dir_ / "file-one", "");
    for (auto [shell, name] :
         {std::pair{Shell::kBash, "bash"}, {Shell::kZsh, "zsh"}, {Shell::kFish, "fish"}}) {
      writeFile(dir_ / (std::string(name) + ".sh"), completionScript(shell, "fakeprog", true));
      writeFile(dir_ / (std::string(name) + "-nodesc.sh"),
                completionScript(shell, "fakeprog", false));
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  static bool have(const char* shell) {
    return std::system((std::string("command -v ") + shell + " >/dev/null 2>&1").c_str()) == 0;
  }

  // Runs `shell` with `script` (its own quoting) in the temporary folder, which comes first on
  // PATH and serves as HOME.
  ShellRun runShell(const std::string& shell, const std::string& script) {
    const std::string d = dir_.string();
    // HOME and the XDG folders point to the temporary folder so that the user's own shell settings
    // play no part. The cd lets "./bash.sh" and "file-one" be found by relative name. Standard
    // error goes to a file because popen hands back standard output alone.
    const std::string command =
        "cd " + singleQuoted(d) + " && env HOME=" + singleQuoted(d) +
        " XDG_CONFIG_HOME=" + singleQuoted(d) + " XDG_DATA_HOME=" + singleQuoted(d) +
        " PATH=" + singleQuoted(d + ":/usr/local/bin:/usr/bin:/bin") + " " + shell + " -c " +
        singleQuoted(script) + " 2>" + singleQuoted(d + "/shell-stderr");
    ShellRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    // Reads until the end, so output longer than the buffer is kept whole and the shell is not cut
    // off while still writing.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = readFile(dir_ / "shell-stderr");
    return run;
  }

  void answer(std::string_view text) { writeFile(dir_ / "answer", text); }
  std::string args() { return readFile(dir_ / "args"); }

  // COMPREPLY after the bash function ran on `words` with the cursor in the last one.
  std::vector<std::string> bash(const std::vector<std::string>& words,
                                const std::string& script = "bash.sh") {
    // Quoting each word keeps an empty last one as '', which stands for a cursor after a space.
    // COMP_CWORD counts from 0, so three words give 2. The steps are joined by &&, so a script
    // that fails to load or a function that returns an error shows up in the status.
    std::string array;
    for (const std::string& w : words) array += singleQuoted(w) + " ";
    ShellRun run = runShell("bash --norc --noprofile",
                            "source ./" + script + " && COMP_WORDS=(" + array +
                                ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
                                " && __fakeprog_complete && for w in \"${COMPREPLY[@]}\"; do "
                                "printf '%s\\n' \"$w\"; done");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    return lines(run.out);
  }

  fs::path dir_;
};

// Values are padded to the longest one plus two spaces: "delete" has 6 letters, so each
// description starts after column 8. The empty last word must reach the program too, as the
// closing [].
TEST_F(ShellTest, BashAsksForTheTypedWordsAndShowsDescriptionsWhenSeveral) {
  if (!have("bash")) GTEST_SKIP() << "bash is not installed";
  answer("add\tAn add subcommand\ndelete\tA delete subcommand\nlist\tA list subcommand\n:4\n");
  EXPECT_EQ(
      bash({"fakeprog", "wl-senders", ""}),
      (std::vector<std::string>{"add     (An add subcommand)", "delete  (A delete subcommand)",
                                "list    (A list subcommand)"}));
  EXPECT_EQ(args(), "[__complete][wl-senders][]");
  // One candidate left after filtering by the typed word: the bare value.
  EXPECT_EQ(bash({"fakeprog", "wl-senders", "d"}), std::vector<std::string>{"delete"});
  // The fake program answers with the same descriptions here; what differs is the request sent and
  // that the script still ends with the bare value.
  EXPECT_EQ(bash({"fakeprog", "wl-senders", "d"}, "bash-nodesc.sh"),
            std::vector<std::string>{"delete"});
  EXPECT_EQ(args(), "[__completeNoDesc][wl-senders][d]");
}

// Bash breaks words at "=", so --acc_name=b arrives as three words. The script must join them for
// the program, then cut "--acc_name=" off the answers, because bash replaces only the part after
// the sign; left in, the flag would appear twice on the line.
TEST_F(ShellTest, BashGluesFlagValuesSplitAtTheEqualsSign) {
  if (!have("bash")) GTEST_SKIP() << "bash is not installed";
  answer("--acc_name=bob\n--acc_name=bill\n:4\n");
  EXPECT_EQ(bash({"fakeprog", "show", "--acc_name", "=", "b"}),
            (std::vector<std::string>{"bob", "bill"}));
  EXPECT_EQ(args(), "[__complete][show][--acc_name=b]");
  // Right after the "=" bash replaces nothing, though "=" is the current word; what both share
  // is inserted at once.
  EXPECT_EQ(bash({"fakeprog", "show", "--acc_name", "="}), (std::vector<std::string>{"b"}));
  EXPECT_EQ(args(), "[__complete][show][--acc_name=]");
}

// The number after the colon in the last line steers the script. With 1 even a matching candidate
// is dropped; with 0 and no candidates file names are offered; with 4 they are not. An answer
// without such a line offers nothing, although "garbage" starts with the typed "g".
TEST_F(ShellTest, BashHonoursTheDirective) {
  if (!have("bash")) GTEST_SKIP() << "bash is not installed";
  answer("add\n:1\n");
  EXPECT_EQ(bash({"fakeprog", "a"}), std::vector<std::string>{});
  answer(":0\n");
  EXPECT_EQ(bash({"fakeprog", "file-"}), std::vector<std::string>{"file-one"});
  answer(":4\n");
  EXPECT_EQ(bash({"fakeprog", "file-"}), std::vector<std::string>{});
  answer("garbage without a directive\n");
  EXPECT_EQ(bash({"fakeprog", "g"}), std::vector<std::string>{});
}

TEST_F(ShellTest, ZshLoadsRegistersAndGathersCandidates) {
  if (!have("zsh")) GTEST_SKIP() << "zsh is not installed";
  // Each candidate is shown with its own description, in one column; one without keeps its value.
  answer("add\tAn add subcommand\nx:y\tcolon inside\nlist\tAn add subcommand\nbare\n:6\n");
  // compinit has to run before the script is loaded, since it sets up the registration checked
  // through _comps. -D keeps it from writing a dump file and -u from stopping to ask about folder
  // permissions.
  const std::string setup = "autoload -U compinit && compinit -D -u && source ./";
  // No completion is in progress here, so `words` and CURRENT are set by hand and the gathering
  // function is called directly. CURRENT counts from 1: 3 is the empty last word. The directive
  // comes back in REPLY, the values in `reply` and the lines to show in `displays`.
  const std::string gather =
      " && print -r -- \"registered=${_comps[fakeprog]}\""
      " && words=(fakeprog wl-senders '') && CURRENT=3"
      " && __fakeprog_candidates && print -r -- \"directive=$REPLY\""
      " && print -rl -- \"${reply[@]}\" \"${displays[@]}\"";
  ShellRun run = runShell("zsh -f", setup + "zsh.sh" + gather);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The values come first, then the display lines. The longest value has 4 letters, so each "--"
  // starts after 6 columns. "x:y" must come through whole, colon included.
  EXPECT_EQ(lines(run.out),
            (std::vector<std::string>{"registered=_fakeprog", "directive=6", "add", "x:y", "list",
                                      "bare", "add   -- An add subcommand", "x:y   -- colon inside",
                                      "list  -- An add subcommand", "bare"}));
  EXPECT_EQ(args(), "[__complete][wl-senders][]");

  // Without descriptions the values are listed as zsh lists them.
  answer("add\nbare\n:4\n");
  run = runShell("zsh -f", setup + "zsh-nodesc.sh" + gather);
  EXPECT_EQ(args(), "[__completeNoDesc][wl-senders][]");
  EXPECT_EQ(lines(run.out),
            (std::vector<std::string>{"registered=_fakeprog", "directive=4", "add", "bare"}));

  // Without a directive the gathering function must fail, which stops the && chain and gives the
  // non-zero status.
  answer("no directive\n");
  run = runShell("zsh -f", setup + "zsh.sh" + gather);
  EXPECT_NE(run.status, 0);
}

TEST_F(ShellTest, FishCompletesThroughTheProgram) {
  if (!have("fish")) GTEST_SKIP() << "fish is not installed";
  // `complete -C` prints what fish would offer for the given line, so the whole path through fish
  // is tested. The result is sorted because the order fish prints in is not part of the test.
  auto complete = [&](const std::string& line, const std::string& script = "fish.sh") {
    ShellRun run =
        runShell("fish --no-config", "source ./" + script + "; complete -C " + singleQuoted(line));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> out = lines(run.out);
    std::ranges::sort(out);
    return out;
  };
  answer("add\tAn add subcommand\ndelete\tA delete subcommand\n:4\n");
  EXPECT_EQ(complete("fakeprog wl-senders "),
            (std::vector<std::string>{"add\tAn add subcommand", "delete\tA delete subcommand"}));
  EXPECT_EQ(args(), "[__complete][wl-senders][]");
  // Only the request matters here, so the candidates are dropped.
  complete("fakeprog wl-senders a", "fish-nodesc.sh");
  EXPECT_EQ(args(), "[__completeNoDesc][wl-senders][a]");

  answer(":0\n");
  EXPECT_EQ(complete("fakeprog file-"), std::vector<std::string>{"file-one"});
  answer(":4\n");
  EXPECT_EQ(complete("fakeprog file-"), std::vector<std::string>{});
  answer("add\n:1\n");
  EXPECT_EQ(complete("fakeprog a"), std::vector<std::string>{});
  // Directive 2 asks for no space after the word. The script offers a second candidate ending in a
  // dot, since with two to choose from fish leaves the word open.
  answer("--acc_name=\n:2\n");
  EXPECT_EQ(complete("fakeprog --acc"), (std::vector<std::string>{"--acc_name=", "--acc_name=."}));
}

// Looks at the script text alone, so it needs no shell and covers PowerShell, which no test here
// runs. Function names need "-" turned into "_", while the registration must keep the real name,
// "hv-cli".
TEST(Scripts, NamesAndRequestFollowTheProgramAndDescriptionsChoice) {
  const std::string bash = completionScript(Shell::kBash, "hv-cli", true);
  EXPECT_NE(bash.find("__hv_cli_complete()"), std::string::npos);
  EXPECT_NE(bash.find("complete -F __hv_cli_complete hv-cli\n"), std::string::npos);
  EXPECT_NE(bash.find(" __complete \"${words[@]}\""), std::string::npos);
  EXPECT_NE(completionScript(Shell::kZsh, "hv-cli", false).find("#compdef hv-cli\n"),
            std::string::npos);
  const std::string ps = completionScript(Shell::kPowerShell, "hv-cli", false);
  EXPECT_NE(ps.find("-CommandName 'hv-cli'"), std::string::npos);
  EXPECT_NE(ps.find("__completeNoDesc @arguments"), std::string::npos);
  // No @PROG@ marker may be left in the finished script.
  EXPECT_EQ(ps.find('@' + std::string("PROG@")), std::string::npos);
  EXPECT_EQ(shellIdentifier("my.tool-2"), "my_tool_2");
}

}  // namespace
}  // namespace hv::cli
