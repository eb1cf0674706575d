// Completion end to end: the scripts hv-cli generates, loaded in the real bash, zsh and fish,
// asking hv-cli for candidates that come from hv-sandbox.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace hv::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::ranges::sort(lines);
  return lines;
}

bool have(const std::string& shell) {
  return fs::exists("/usr/bin/" + shell);
}

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    RunOptions options;
    options.program = HV_SANDBOX_BINARY;
    options.args = {socket_};
    options.timeout = Ms(120'000);
    sandbox_.emplace(Process::start(options));
    for (int i = 0; i < 200 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(Ms(25));
    ASSERT_TRUE(fs::exists(socket_)) << "hv-sandbox did not start";
  }

  // Runs `script` in `shell` with hv-cli first on PATH and the socket pointing at the sandbox.
  RunResult shell(const std::string& program, std::vector<std::string> args,
                  const std::string& script, const std::string& socket) {
    RunOptions options;
    options.program = program;
    options.args = std::move(args);
    options.args.push_back(script);
    options.env = {{"PATH", fs::path(HV_CLI_BINARY).parent_path().string() + ":/usr/bin:/bin"},
                   {"HOME", dir_.path().string()},
                   {"XDG_CONFIG_HOME", dir_.path().string()},
                   {"XDG_DATA_HOME", dir_.path().string()},
                   {"HV_CLI_QUARANTINE_SOCKET_ADDR", socket}};
    return run(options);
  }

  // COMPREPLY of the bash function for `line` (the cursor at its end).
  std::vector<std::string> bash(const std::string& words, const std::string& socket) {
    const RunResult result =
        shell("/bin/bash", {"--norc", "--noprofile", "-c"},
              "source <(hv-cli completion bash) && COMP_WORDS=(" + words +
                  ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && __hv_cli_complete && "
                  "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done",
              socket);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "using socket: " + socket + "\n");
    return sortedLines(result.out);
  }

  std::vector<std::string> fish(const std::string& line, const std::string& socket) {
    const RunResult result =
        shell("/usr/bin/fish", {"--no-config", "-c"},
              "hv-cli completion fish | source; complete -C '" + line + "'", socket);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return sortedLines(result.out);
  }

  std::vector<std::string> zsh(const std::string& words, const std::string& socket) {
    const RunResult result =
        shell("/usr/bin/zsh", {"-f", "-c"},
              "autoload -U compinit && compinit -D -u && source <(hv-cli completion zsh) && "
              "words=(" +
                  words +
                  ") && CURRENT=${#words} && __hv_cli_candidates && "
                  "print -rl -- \"${reply[@]}\"",
              socket);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return sortedLines(result.out);
  }

  TempDir dir_ = makeTempDir();
  std::string socket_ = dir_ / "q.sock";
  std::optional<Process> sandbox_;
};

TEST_F(Completion, BashOffersAccountsEmailsAndTypes) {
  if (!have("bash")) GTEST_SKIP() << "bash is not installed";
  // Several candidates are listed with their descriptions (the account's state).
  EXPECT_EQ(
      bash("hv-cli settings remove ''", socket_),
      (std::vector<std::string>{"acme      (active)", "globex    (active)", "hooli     (active)",
                                "initech   (blocked)", "umbrella  (active)"}));
  EXPECT_EQ(bash("hv-cli settings remove in", socket_), std::vector<std::string>{"initech"});
  // One account per removal: once it is typed, nothing more is offered.
  EXPECT_EQ(bash("hv-cli settings remove acme ''", socket_), std::vector<std::string>{});
  EXPECT_EQ(bash("hv-cli emails list --acc_name gl", socket_), std::vector<std::string>{"globex"});
  EXPECT_EQ(bash("hv-cli so limit set --so-type s", socket_),
            (std::vector<std::string>{"script", "sender_email"}));
  EXPECT_EQ(bash("hv-cli emails show -a initech 7F", socket_),
            std::vector<std::string>{"7F944173F3E43789"});
}

TEST_F(Completion, FishShowsDescriptionsFromTheService) {
  if (!have("fish")) GTEST_SKIP() << "fish is not installed";
  EXPECT_EQ(fish("hv-cli settings remove in", socket_),
            std::vector<std::string>{"initech\tblocked"});
  EXPECT_EQ(fish("hv-cli emails show -a initech 7F", socket_),
            std::vector<std::string>{"7F944173F3E43789\tLuxury watches at 90% off"});
}

TEST_F(Completion, ZshGathersTheSameCandidates) {
  if (!have("zsh")) GTEST_SKIP() << "zsh is not installed";
  EXPECT_EQ(zsh("hv-cli settings edit --acc_name u", socket_),
            std::vector<std::string>{"umbrella:active"});
}

TEST_F(Completion, AnUnreachableServiceOffersNothingAndStaysQuiet) {
  const std::string dead = dir_ / "dead.sock";
  makeDeadSocket(dead);
  if (have("bash")) {
    EXPECT_EQ(bash("hv-cli settings remove ''", dead), std::vector<std::string>{});
  }
  if (have("fish")) {
    EXPECT_EQ(fish("hv-cli settings remove ", dead), std::vector<std::string>{});
  }
  // Names of commands still come without the service.
  if (have("bash")) {
    EXPECT_EQ(bash("hv-cli settings r", dead), std::vector<std::string>{"remove"});
  }
}

}  // namespace
}  // namespace hv::test
