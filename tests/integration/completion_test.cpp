// Completion end to end: the scripts hv-cli generates, loaded in the real bash, zsh and fish,
// asking hv-cli for candidates that come from hv-sandbox.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "cmd/root.hpp"
#include "support/harness.hpp"
#include "support/in_process_run.hpp"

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
                  "print -rl -- \"${reply[@]}\" \"${displays[@]}\"",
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
            (std::vector<std::string>{"umbrella", "umbrella  -- active"}));
}

TEST_F(Completion, ZshListsEachCandidateWithItsOwnDescription) {
  if (!have("zsh")) GTEST_SKIP() << "zsh is not installed";
  // A real interactive zsh on a pseudo-terminal, so the list is the one a user sees.
  const std::string script =
      "zmodload zsh/zpty || exit 3\n"
      "zpty z 'PS1=\"> \" TERM=dumb zsh -f -i'\n"
      "zpty -w z 'autoload -U compinit && compinit -D -u && "
      "source <(hv-cli completion zsh 2>/dev/null) && print -r -- READY'\n"
      "zpty -r -m z out '*READY*'\n"
      "zpty -w -n z $'hv-cli settings remove \\t'\n"
      "out=\n"
      "zpty -r -m z out '*umbrella*active*'\n"
      "print -r -- \"${out//$'\\r'/}\"\n"
      "zpty -d z\n";
  const RunResult result = shell("/usr/bin/zsh", {"-f", "-c"}, script, socket_);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  for (const char* line : {"acme      -- active", "globex    -- active", "hooli     -- active",
                           "initech   -- blocked", "umbrella  -- active"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << " in\n" << result.out;
  }
}

// The candidate request itself: names and ids from the Activity Monitor's statistics, and --input.
TEST_F(Completion, RequestOffersActivityMonitorNamesAndIds) {
  struct Case {
    std::vector<std::string> words;
    std::string out;
  };
  const Case cases[] = {
      // The other filters typed so far narrow the names.
      {{"so", "stats", "--account-name", "globex", "--domain", ""},
       "globex.example\taccount globex\n:4\n"},
      {{"so", "stats", "--domain", "hooli.example", "--sender-email", ""},
       "gavin@hooli.example\tdomain hooli.example\nsupport@hooli.example\tdomain "
       "hooli.example\n:4\n"},
      {{"so", "stats", "--script-name=hooli"},
       "--script-name=hooli.example/newsletter/send.php\taccount hooli\n:4\n"},
      {{"so", "stats", "--account-name", "g"}, "globex\t239 messages\n:4\n"},
      // Ids described by kind and name, of the kind given once it is given.
      {{"so", "limit", "set", "--id", "1"},
       "1\taccount acme\n10\taccount globex\n11\tdomain globex.example\n12\tsender_email "
       "hank@globex.example\n13\tsender_email accounts@globex.example\n14\taccount "
       "initech\n15\tdomain initech.example\n16\tsender_email peter@initech.example\n17\t"
       "sender_email milton@initech.example\n18\taccount umbrella\n19\tdomain "
       "umbrella.example\n:4\n"},
      {{"so", "limit", "set", "--so-type", "sender_email", "--id", "1"},
       "12\tsender_email hank@globex.example\n13\tsender_email accounts@globex.example\n16\t"
       "sender_email peter@initech.example\n17\tsender_email milton@initech.example\n:4\n"},
      {{"so", "limit", "set", "--so-type", "Account", "--id", ""}, ":4\n"},
      // JSON text, never a file name; "-" reads it from standard input.
      {{"wl-senders", "add", "-i", ""}, "-\tread the JSON text from standard input\n:4\n"},
      {{"settings", "edit", "--input=/"}, ":4\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult result = run(cliOptions(socket_, args));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, c.out);
  }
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
  for (std::vector<std::string> words : {std::vector<std::string>{"so", "stats", "--domain", ""},
                                         {"so", "limit", "set", "--id", ""}}) {
    words.insert(words.begin(), "__complete");
    const RunResult result = run(cliOptions(dead, words));
    EXPECT_EQ(result.out, ":4\n");
    EXPECT_EQ(result.err, "using socket: " + dead + "\n");
  }
  // Names of commands still come without the service.
  if (have("bash")) {
    EXPECT_EQ(bash("hv-cli settings r", dead), std::vector<std::string>{"remove"});
  }
}

// Names are asked for under the completion's own short deadline: a service that does not answer in
// time gets nothing offered and nothing said. In-process, where the deadline is a parameter.
TEST(CompletionDeadline, ASlowActivityMonitorOffersNothing) {
  ScriptedServer server({Reply::json(200, "[]").delayHeaders(Ms(5'000))});
  const cmd::RunSettings settings{.deadline = Ms(30'000),
                                  .exchangeLimit = Ms(10'000),
                                  .startSignalWaiter = false,
                                  .completionDeadline = Ms(200)};
  const auto [result, out, err, elapsed] = runInProcess(
      server.socketPath(),
      {"__complete", "so", "stats", "--limit", "5", "--account-name", "acme", "--domain", ""},
      settings);

  EXPECT_TRUE(result.has_value());
  EXPECT_TEXT(out, ":4\n");
  EXPECT_TEXT(err, "using socket: " + server.socketPath() + "\n");
  EXPECT_LT(elapsed, Ms(4'000)) << "the answer was waited for";
  // The statistics were asked for as `so stats` asks, with the other flags typed so far.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].target.starts_with(
      "/quarantine/api/v1/so/stats?account_name=acme&limit=5&offset=0&since="))
      << requests[0].target;
}

}  // namespace
}  // namespace hv::test
