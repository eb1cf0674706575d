// Completion end to end: the scripts hv-cli generates, loaded in the real bash, zsh and fish,
// asking hv-cli for candidates that come from hv-sandbox.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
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
  // The seed the sandbox starts from; empty for its sample data.
  virtual std::string seed() { return {}; }

  void SetUp() override {
    RunOptions options;
    options.program = HV_SANDBOX_BINARY;
    options.args = {socket_};
    if (const std::string text = seed(); !text.empty()) {
      std::ofstream(dir_ / "seed.json") << text;
      options.args.push_back("--seed=" + (dir_ / "seed.json").string());
    }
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
    // In the test's own folder: file names the shell could offer are the test's.
    options.args.push_back("cd '" + dir_.path().string() + "'; " + script);
    options.env = {{"PATH", fs::path(HV_CLI_BINARY).parent_path().string() + ":/usr/bin:/bin"},
                   {"HOME", dir_.path().string()},
                   {"XDG_CONFIG_HOME", dir_.path().string()},
                   {"XDG_DATA_HOME", dir_.path().string()},
                   {"HV_CLI_QUARANTINE_SOCKET_ADDR", socket}};
    return run(options);
  }

  // The command that writes the completion script for `shellName`, against the running sandbox:
  // writing it wants the socket, completing need not.
  std::string script(const std::string& shellName) {
    return "env HV_CLI_QUARANTINE_SOCKET_ADDR='" + socket_ + "' hv-cli completion " + shellName;
  }

  // COMPREPLY of the bash function for `words` (the cursor at the end of the last), in its order.
  std::vector<std::string> bashInOrder(const std::string& words, const std::string& socket) {
    const RunResult result =
        shell("/bin/bash", {"--norc", "--noprofile", "-c"},
              "source <(" + script("bash") + ") && COMP_WORDS=(" + words +
                  ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && __hv_cli_complete && "
                  "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done",
              socket);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    std::stringstream in(result.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Types each line into an interactive `shell` on a pseudo-terminal, presses Tab, then runs the
  // line with `printf "<%s>"` put in front: what comes back is each line's words as the shell
  // reads them after the completion, one "<word><word>..." per line.
  std::vector<std::string> typeAndTab(const std::string& shellName,
                                      const std::vector<std::string>& lines) {
    const fs::path driver = dir_ / "drive.zsh";
    std::ofstream(driver) << R"(zmodload zsh/zpty || exit 3
shell=$1; shift
case $shell in
bash) zpty s 'PS1="$ " TERM=dumb bash --norc --noprofile -i'
      zpty -w s 'source <(hv-cli completion bash 2>/dev/null); echo RE""ADY' ;;
zsh) zpty s 'PS1="$ " TERM=dumb zsh -f -i'
     zpty -w s 'bindkey -e; autoload -U compinit && compinit -D -u && source <(hv-cli completion zsh 2>/dev/null); echo RE""ADY' ;;
fish) zpty s 'TERM=dumb fish --no-config -i'
      zpty -w s 'function fish_prompt; echo -n "\$ "; end; hv-cli completion fish 2>/dev/null | source; echo RE""ADY' ;;
esac
zpty -r -m s out '*READY*' || exit 4
for l in "$@"; do
  zpty -w -n s "$l"$'	'
  sleep 0.7
  zpty -w -n s $'printf "<%s>" 
'
  sleep 0.7
done
out=
for i in {1..20}; do zpty -r -t s chunk && out+=$chunk; sleep 0.05; done
print -r -- "${out//$'
'/}"
zpty -d s
)";
    std::vector<std::string> args{driver.string(), shellName};
    args.insert(args.end(), lines.begin(), lines.end());
    RunOptions options;
    options.program = "/usr/bin/zsh";
    options.args = {"-f"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {{"PATH", fs::path(HV_CLI_BINARY).parent_path().string() + ":/usr/bin:/bin"},
                   {"HOME", dir_.path().string()},
                   {"XDG_CONFIG_HOME", dir_.path().string()},
                   {"XDG_DATA_HOME", dir_.path().string()},
                   {"HV_CLI_QUARANTINE_SOCKET_ADDR", socket_}};
    options.timeout = Ms(60'000);
    const RunResult typed = run(options);
    EXPECT_EQ(typed.exitCode, 0) << typed.err;
    std::vector<std::string> words;
    static const std::regex kWords("<hv-cli>(<[^>\\n]*>)*");
    for (auto it = std::sregex_iterator(typed.out.begin(), typed.out.end(), kWords);
         it != std::sregex_iterator(); ++it) {
      words.push_back(it->str());
    }
    return words;
  }

  // COMPREPLY of the bash function for `line` (the cursor at its end).
  std::vector<std::string> bash(const std::string& words, const std::string& socket) {
    const RunResult result =
        shell("/bin/bash", {"--norc", "--noprofile", "-c"},
              "source <(" + script("bash") + ") && COMP_WORDS=(" + words +
                  ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && __hv_cli_complete && "
                  "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done",
              socket);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // From writing the script; completion itself says nothing.
    EXPECT_EQ(result.err, socketNotice(socket_));
    return sortedLines(result.out);
  }

  std::vector<std::string> fish(const std::string& line, const std::string& socket) {
    const RunResult result =
        shell("/usr/bin/fish", {"--no-config", "-c"},
              script("fish") + " | source; complete -C '" + line + "'", socket);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return sortedLines(result.out);
  }

  std::vector<std::string> zsh(const std::string& words, const std::string& socket) {
    const RunResult result =
        shell("/usr/bin/zsh", {"-f", "-c"},
              "autoload -U compinit && compinit -D -u && source <(" + script("zsh") +
                  ") && "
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
    EXPECT_EQ(result.err, socketNotice(dead));
  }
  // Names of commands still come without the service.
  if (have("bash")) {
    EXPECT_EQ(bash("hv-cli settings r", dead), std::vector<std::string>{"remove"});
  }
}

TEST_F(Completion, CommandsFlagsAndFixedValuesNeedNoService) {
  const std::string missing = dir_ / "missing.sock";
  if (have("bash")) {
    EXPECT_EQ(bash("hv-cli emails l", missing), std::vector<std::string>{"list"});
    EXPECT_EQ(bash("hv-cli so server-settings set --limit-mode ''", missing),
              (std::vector<std::string>{"1  (limit by sender)",
                                        "2  (limit by the number of recipients)"}));
  }
  if (have("fish")) {
    EXPECT_EQ(fish("hv-cli emails l", missing),
              std::vector<std::string>{"list\tA list subcommand"});
    EXPECT_EQ(fish("hv-cli so limit set --so-type d", missing), std::vector<std::string>{"domain"});
  }
  if (have("zsh")) {
    EXPECT_EQ(zsh("hv-cli settings r", missing),
              (std::vector<std::string>{"remove", "remove  -- A remove subcommand"}));
  }
}

TEST_F(Completion, NoFileNamesAfterFlagsThatTakeNone) {
  // Files to be offered, were any offered: the shells run in the test's folder.
  std::ofstream(dir_ / "limit-file") << "";
  std::ofstream(dir_ / "since-file") << "";
  for (const std::string line :
       {"hv-cli so stats --limit ", "hv-cli so stats --since ",
        "hv-cli so server-settings set --account ", "hv-cli emails list "}) {
    SCOPED_TRACE(line);
    std::vector<std::string> words{"__complete"};
    std::stringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    words.erase(words.begin() + 1);  // the program's name
    words.push_back("");
    EXPECT_EQ(run(cliOptions(socket_, words)).out, ":4\n");
    if (have("fish")) {
      EXPECT_EQ(fish(line, socket_), std::vector<std::string>{});
    }
  }
  if (have("bash")) {
    EXPECT_EQ(bash("hv-cli so stats --limit ''", socket_), std::vector<std::string>{});
    EXPECT_EQ(bash("hv-cli so stats --since=", socket_), std::vector<std::string>{});
  }
}

TEST_F(Completion, IdsSortAsNumbersInTheShellsToo) {
  const RunResult request =
      run(cliOptions(socket_, {"__completeNoDesc", "so", "limit", "set", "--id", ""}));
  EXPECT_EQ(request.out.substr(0, 6), "1\n2\n3\n") << request.out;
  if (have("bash")) {
    const auto listed = bashInOrder("hv-cli so limit set --id ''", socket_);
    ASSERT_GE(listed.size(), 11u);
    EXPECT_TRUE(listed[1].starts_with("2 ")) << listed[1];
    EXPECT_TRUE(listed[9].starts_with("10 ")) << listed[9];
  }
  if (have("fish")) {
    const RunResult result =
        shell("/usr/bin/fish", {"--no-config", "-c"},
              "hv-cli completion fish | source; complete -C 'hv-cli so limit set --id '", socket_);
    EXPECT_TRUE(result.out.starts_with("1\t")) << result.out;
    EXPECT_NE(result.out.find("\n2\t"), std::string::npos);
    EXPECT_LT(result.out.find("\n9\t"), result.out.find("\n10\t")) << result.out;
  }
}

TEST_F(Completion, BashLeavesNoVariableBehind) {
  if (!have("bash")) GTEST_SKIP() << "bash is not installed";
  const RunResult result = shell("/bin/bash", {"--norc", "--noprofile", "-c"},
                                 "source <(" + script("bash") +
                                     ") && COMP_WORDS=() COMP_CWORD=0 COMPREPLY=() && "
                                     "compgen -v > before && "
                                     "COMP_WORDS=(hv-cli settings remove '') && COMP_CWORD=3 && "
                                     "__hv_cli_complete hv-cli '' remove "
                                     "&& COMP_WORDS=(hv-cli emails show --acc_name = a) && "
                                     "COMP_CWORD=5 && __hv_cli_complete hv-cli a = "
                                     "&& compgen -v > after && diff before after",
                                 socket_);
  EXPECT_EQ(result.out, "") << result.err;
}

TEST_F(Completion, FishAndZshLeaveNoVariableBehind) {
  if (have("fish")) {
    const RunResult result =
        shell("/usr/bin/fish", {"--no-config", "-c"},
              script("fish") +
                  " | source; set -n > before; complete -C 'hv-cli settings remove ' "
                  "> /dev/null; set -n > after; diff before after; and echo same",
              socket_);
    EXPECT_EQ(result.out, "same\n");
  }
  if (have("zsh")) {
    const RunResult result =
        shell("/usr/bin/zsh", {"-f", "-c"},
              "autoload -U compinit && compinit -D -u && source <(" + script("zsh") +
                  ") && "
                  "local -a reply displays words && local REPLY CURRENT && typeset + > before && "
                  "words=(hv-cli settings remove '') && CURRENT=4 && __hv_cli_candidates && "
                  "typeset + > after && diff before after && echo same",
              socket_);
    EXPECT_EQ(result.out, "same\n") << result.err;
  }
}

// The sandbox seeded with names and ids that need care on a command line, and more ids in one
// account than one answer carries.
class AwkwardNames : public Completion {
 protected:
  std::string seed() override {
    std::string emails;
    auto email = [&](const std::string& id, const std::string& account) {
      if (!emails.empty()) emails += ",";
      emails += R"({"email_id": ")" + id + R"(", "size_bytes": 10, "account_name": ")" + account +
                R"(", "recipients": ["a@b.example"], "subject": "Hello )" + id +
                R"(", "script_header": null, "sender": "x@y.example", "received_date": 1765696434,
                "header": {"Subject": ["Hello"]}, "body": "b"})";
    };
    email("-5DEADBEEF000001", "acme");
    email("7F00000000000001", "Big Corp");
    for (int i = 0; i < 250; ++i) {
      char id[17];
      std::snprintf(id, sizeof id, "C0%014d", i);
      email(id, "bulk");
    }
    return R"({"accounts": [
      {"name": "acme", "limit_bytes": 1, "used_bytes": 0, "state": "active"},
      {"name": "Big Corp", "limit_bytes": 1, "used_bytes": 0, "state": "active"},
      {"name": "O'Hara & Sons", "limit_bytes": 1, "used_bytes": 0, "state": "blocked"},
      {"name": "bulk", "limit_bytes": 1, "used_bytes": 0, "state": "active"}],
      "emails": [)" +
           emails + "]}";
  }
};

// What each shell inserts runs as the words the service knows: a name with a space or a quote,
// typed plain or inside quotes, and an id that begins with "-", which waits behind "--".
TEST_F(AwkwardNames, InsertedTextRunsInEachShell) {
  const std::vector<std::string> lines = {
      "hv-cli settings remove Bi",   "hv-cli settings remove 'Bi",
      "hv-cli settings remove O",    "hv-cli emails show --acc_name=Bi",
      "hv-cli emails show -a acme ", "hv-cli emails show -a acme -- ",
  };
  const std::vector<std::string> expected = {
      "<hv-cli><settings><remove><Big Corp>",
      "<hv-cli><settings><remove><Big Corp>",
      "<hv-cli><settings><remove><O'Hara & Sons>",
      "<hv-cli><emails><show><--acc_name=Big Corp>",
      "<hv-cli><emails><show><-a><acme><-->",
      "<hv-cli><emails><show><-a><acme><--><-5DEADBEEF000001>",
  };
  for (const char* name : {"bash", "zsh", "fish"}) {
    if (!have(name) || !have("zsh")) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(typeAndTab(name, lines), expected);
  }
  // And the id behind "--" is the email.
  const RunResult shown =
      run(cliOptions(socket_, {"emails", "show", "-a", "acme", "--", "-5DEADBEEF000001"}));
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("-5DEADBEEF000001"), std::string::npos) << shown.out;
}

TEST_F(AwkwardNames, ALongListIsCutAndSaysSo) {
  const RunResult request =
      run(cliOptions(socket_, {"__completeNoDesc", "emails", "show", "-a", "bulk", ""}));
  EXPECT_TRUE(request.out.starts_with("C000000000000000\nC000000000000001\n")) << request.out;
  EXPECT_TRUE(request.out.ends_with("\nC000000000000199\n:20\n"));
  const std::string notice = "only the first 200 are shown: type more to narrow the list";
  if (have("bash")) {
    // All 200 share "C0000000000001" or less; nothing is inserted, the list says it was cut.
    const auto listed = bashInOrder("hv-cli emails show -a bulk C", socket_);
    ASSERT_EQ(listed.size(), 201u);
    EXPECT_EQ(listed.back(), "C…  (" + notice + ")");
    EXPECT_EQ(bash("hv-cli emails show -a bulk C00000000000024", socket_).size(), 10u)
        << "typing more narrows it";
  }
  if (have("fish")) {
    const auto listed = fish("hv-cli emails show -a bulk C", socket_);
    EXPECT_NE(std::ranges::find(listed, "C…\t" + notice), listed.end());
  }
  if (have("zsh")) {
    const RunResult result =
        shell("/usr/bin/zsh", {"-f", "-c"},
              "zmodload zsh/zpty || exit 3\n"
              "zpty z 'PS1=\"> \" TERM=dumb zsh -f -i'\n"
              "zpty -w z 'autoload -U compinit && compinit -D -u && "
              "source <(hv-cli completion zsh 2>/dev/null) && print -r -- RE\"\"ADY'\n"
              "zpty -r -m z out '*READY*'\n"
              "zpty -w -n z $'hv-cli emails show -a bulk C\\t'\n"
              // zsh may ask before it lists this many, and may say why the list was cut before
              // or after asking: read what comes, answer once, and stop at the notice.
              "out= asked=\n"
              "for i in {1..200}; do\n"
              "  while zpty -r -t z chunk; do out+=$chunk; done\n"
              "  if [[ -z $asked && $out == *possibilities* ]]; then zpty -w -n z y; asked=1; fi\n"
              "  [[ $out == *'narrow the list'* ]] && break\n"
              "  sleep 0.05\n"
              "done\n"
              "print -r -- \"${out//$'\\r'/}\"\n"
              "zpty -d z\n",
              socket_);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(notice), std::string::npos) << result.out;
  }
}

// An interactive shell on a terminal of tmux's, driven key by key as a person types.
class Tmux {
 public:
  Tmux(const fs::path& dir, std::vector<std::string> command, int columns = 200)
      : socket_(dir / "tmux.sock") {
    std::vector<std::string> args{"-f", "/dev/null", "new-session",           "-d", "-s",
                                  "t",  "-x",        std::to_string(columns), "-y", "50"};
    args.insert(args.end(), command.begin(), command.end());
    tmux(args);
  }
  ~Tmux() { tmux({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  void type(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }
  void key(const std::string& name) { tmux({"send-keys", "-t", "t", name}); }
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "t"}).out; }
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(Ms(50));
    }
    return false;
  }

 private:
  RunResult tmux(std::vector<std::string> args) {
    RunOptions options;
    options.program = "/usr/bin/tmux";
    options.args = {"-S", socket_.string()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return run(options);
  }

  fs::path socket_;
};

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Names a service may offer that mean something to a shell, typed after each quote a user may
// open: Tab, then Enter, in an interactive shell with history expansion on and a history that
// holds a command substitution in single quotes. The request that arrives must be the one the
// name itself, passed as one argument, makes; nothing from the history may run.
class HostileNames : public ::testing::Test {
 protected:
  struct Case {
    std::vector<std::string> offered;  // by the service; all of them begin with `typed`
    std::string typed;                 // after the quote, before Tab
    std::string word;                  // the word the command must get
  };

  static std::vector<Case> cases() {
    std::vector<Case> out;
    for (const std::string name : {"pa!!",        "x!!@evil.example",
                                   "!$",          "a!-1b",
                                   "!?touch?",    "x!#y",
                                   "!",           "e!\"",
                                   "q!'",         "$(touch ran)",
                                   "`touch ran`", "${HOME}",
                                   "$HOME",       "back\\slash",
                                   "end\\",       "O'Hara",
                                   "say \"hi\"",  "a\"b'c",
                                   "two  spaces", " lead",
                                   "*",           "?",
                                   "[ab]",        "~",
                                   "~root",       "a;b|c&d>e<f",
                                   "#x",          "a#b",
                                   "a=b:c",       "{a,b}",
                                   "^x^y",        "ünï!cödé",
                                   "-leading"}) {
      out.push_back({{name}, "", name});
    }
    return out;
  }

  // Several share a beginning: bash inserts that much and closes the quote, and Enter runs it.
  // zsh and fish leave the quote open for more to be typed.
  static Case sharedBeginning() { return {{"pa!!'\"x1", "pa!!'\"x2"}, "p", "pa!!'\"x"}; }

  // Runs each case in `shellName` (bash, zsh or fish) after `before` (the command and the words
  // before the name, as typed) and no quote, a single or a double one; `args` turns the word into
  // the arguments of the same command run directly.
  void typeEach(const std::string& shellName, const std::string& before,
                std::function<std::vector<std::string>(const std::string&)> args) {
    ScriptedServer scriptServer;
    const RunResult script = run(cliOptions(scriptServer, {"completion", shellName}));
    ASSERT_EQ(script.exitCode, 0) << script.err;
    writeFile(dir_ / "completion", script.out);
    const std::string bin = fs::path(HV_CLI_BINARY).parent_path().string();
    const std::string ran = (dir_ / "ran").string();
    std::vector<std::string> command{"/usr/bin/env",
                                     "-i",
                                     "PATH=" + bin + ":/usr/bin:/bin",
                                     "HOME=" + dir_.path().string(),
                                     "TERM=screen",
                                     "LANG=C.UTF-8",
                                     "PS1=$ "};
    std::string setUp;
    if (shellName == "bash") {
      command.insert(command.end(), {"/bin/bash", "--norc", "--noprofile", "-i"});
      setUp = "set -H; HISTFILE=; cd " + dir_.path().string() + "; source completion";
    } else if (shellName == "zsh") {
      command.insert(command.end(), {"/usr/bin/zsh", "-f", "-i"});
      setUp = "setopt bang_hist; cd " + dir_.path().string() +
              "; autoload -U compinit && compinit -D -u && source completion";
    } else {
      command.insert(command.end(), {"/usr/bin/fish", "--no-config", "-i"});
      setUp = "cd " + dir_.path().string() + "; source completion";
    }
    Tmux shell(dir_.path(), command);
    shell.type(setUp + "; echo RE''ADY");
    shell.key("Enter");
    ASSERT_TRUE(shell.waitFor("\nREADY")) << shell.screen();

    std::vector<Case> all = cases();
    if (shellName == "bash") all.push_back(sharedBeginning());
    for (const std::string quote : {"", "'", "\""}) {
      for (const Case& c : all) {
        // fish inserts a "~" at the start of an unquoted word as it is, and then expands it: a
        // name such as "~root" is not yet safe there.
        if (shellName == "fish" && quote.empty() && c.word.starts_with('~')) continue;
        SCOPED_TRACE(shellName + ": " + before + quote + c.typed + " -> " + c.word);
        ScriptedServer server;
        std::string items;
        for (const std::string& name : c.offered) {
          items += (items.empty() ? "" : ",") + std::string(R"({"name": )") + jsonString(name) +
                   R"(, "limit_bytes": 1, "used_bytes": 0, "state": "active"})";
        }
        server.setDefaultReply(Reply::json(200, R"({"items": [)" + items + "]}"));
        shell.type(shellName == "fish" ? "set -x " : "export ");
        shell.type("HV_CLI_QUARANTINE_SOCKET_ADDR" + std::string(shellName == "fish" ? " " : "=") +
                   server.socketPath());
        shell.key("Enter");
        shell.type("true '$(touch " + ran + ")'");
        shell.key("Enter");
        // A name with "-" at its start waits behind "--" where it stands alone.
        const bool dashes = c.word.starts_with('-') && before.ends_with(' ');
        shell.type(before + (dashes ? "-- " : "") + quote + c.typed);
        shell.key("Tab");
        if (!server.waitForRequests(1, Ms(5'000))) {
          ADD_FAILURE() << "no candidates asked for\n" << shell.screen();
          shell.key("C-c");
        } else if (shell.key("Enter"); !server.waitForRequests(2, Ms(5'000))) {
          ADD_FAILURE() << "nothing sent\n" << shell.screen();
          shell.key("C-c");
        } else {
          std::vector<std::string> direct = args(c.word);
          if (dashes) direct.insert(direct.end() - 1, "--");
          const RunResult oracle = run(cliOptions(server, direct));
          const auto requests = server.requests();
          ASSERT_EQ(requests.size(), 3u) << oracle.err;
          EXPECT_EQ(requests[1].requestLine(), requests[2].requestLine());
          EXPECT_EQ(requests[1].body, requests[2].body);
        }
        EXPECT_FALSE(fs::exists(ran)) << "the history ran\n" << shell.screen();
        fs::remove(ran);
      }
    }
  }

  TempDir dir_ = makeTempDir();
};

TEST_F(HostileNames, BashInsertsThemExactly) {
  if (!have("bash") || !have("tmux")) GTEST_SKIP() << "bash or tmux is not installed";
  typeEach("bash", "hv-cli settings remove ", [](const std::string& word) {
    return std::vector<std::string>{"settings", "remove", word};
  });
}

TEST_F(HostileNames, BashInsertsThemExactlyAfterAnEqualsSign) {
  if (!have("bash") || !have("tmux")) GTEST_SKIP() << "bash or tmux is not installed";
  typeEach("bash", "hv-cli settings edit -i {} --acc_name=", [](const std::string& word) {
    return std::vector<std::string>{"settings", "edit", "-i", "{}", "--acc_name=" + word};
  });
}

TEST_F(HostileNames, ZshInsertsThemExactly) {
  if (!have("zsh") || !have("tmux")) GTEST_SKIP() << "zsh or tmux is not installed";
  typeEach("zsh", "hv-cli settings remove ", [](const std::string& word) {
    return std::vector<std::string>{"settings", "remove", word};
  });
}

TEST_F(HostileNames, FishInsertsThemExactly) {
  if (!have("fish") || !have("tmux")) GTEST_SKIP() << "fish or tmux is not installed";
  typeEach("fish", "hv-cli settings remove ", [](const std::string& word) {
    return std::vector<std::string>{"settings", "remove", word};
  });
}

// An id the service lists more than once counts once: the list is cut after as many different ids
// as one answer carries, and says it was cut only then.
TEST(CompletionEmailIds, DuplicatesCountOnceBeforeTheCut) {
  struct Case {
    const char* name;
    int more;             // different ids after the 399 equal ones and the one other
    std::size_t offered;  // different ids offered
    std::string directive;
  };
  const Case cases[] = {
      {"100 more", 100, 102, ":4\n"},
      {"198 more, all of them fit", 198, 200, ":4\n"},
      {"199 more, one too many", 199, 200, ":20\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ids(399, "A0000000000000");
    ids.push_back("A0000000000001");
    for (int i = 0; i < c.more; ++i) {
      char id[17];
      std::snprintf(id, sizeof id, "B%013d", i);
      ids.push_back(id);
    }
    // In the service's order, which is not the ids' order.
    std::ranges::reverse(ids);
    std::string items;
    for (const std::string& id : ids) {
      items += (items.empty() ? "" : ",") + std::string(R"({"email_id":")") + id +
               R"(","size_bytes":1,"account_name":"bob","recipients":[],"subject":"s",)"
               R"("script_header":null})";
    }
    ScriptedServer server({Reply::json(200, R"({"items":[)" + items + "]}")});
    const RunResult result =
        runCli(server, {"__completeNoDesc", "emails", "show", "-a", "bob", ""});
    std::string expected;
    std::vector<std::string> distinct = ids;
    std::ranges::sort(distinct);
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    distinct.resize(c.offered);
    for (const std::string& id : distinct) expected += id + "\n";
    expectOutcome(result, 0, expected + c.directive, socketNotice(server));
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
  EXPECT_TEXT(err, socketNotice(server));
  EXPECT_LT(elapsed, Ms(4'000)) << "the answer was waited for";
  // The statistics were asked for as `so stats` asks, with the other flags typed so far.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].target.starts_with(
      "/quarantine/api/v1/so/stats?account_name=acme&limit=5&offset=0&since="))
      << requests[0].target;
}

// What the shells list on a terminal of 60 columns: a long subject beside an id is cut to the row
// in bash and zsh, so it cannot wrap into a row that reads as one more candidate; fish, offered a
// name beginning with "~", lists it instead of inserting it (it would expand it to a home folder).
TEST(CompletionLists, FitTheRowAndKeepTildeNamesListed) {
  if (!have("tmux")) GTEST_SKIP() << "tmux is not installed";
  std::string subject;
  for (int i = 0; i < 40; ++i) subject += "請求書";
  const std::string emails = R"({"items": [{"email_id": "E1", "subject": ")" + subject +
                             R"("}, {"email_id": "E2", "subject": ")" + subject + R"("}]})";
  const std::string accounts =
      R"({"items": [{"name": "~root", "limit_bytes": 1, "used_bytes": 0, "state": "active"}]})";
  const TempDir dir = makeTempDir();
  const std::string bin = fs::path(HV_CLI_BINARY).parent_path().string();
  for (const std::string shellName : {"bash", "zsh", "fish"}) {
    if (!have(shellName)) continue;
    SCOPED_TRACE(shellName);
    ScriptedServer scriptServer;
    const RunResult script = run(cliOptions(scriptServer, {"completion", shellName}));
    ASSERT_EQ(script.exitCode, 0) << script.err;
    writeFile(dir / "completion", script.out);
    ScriptedServer server;
    server.setDefaultReply(Reply::json(200, shellName == "fish" ? accounts : emails));
    std::vector<std::string> command{"/usr/bin/env",
                                     "-i",
                                     "PATH=" + bin + ":/usr/bin:/bin",
                                     "HOME=" + dir.path().string(),
                                     "TERM=screen",
                                     "LANG=C.UTF-8",
                                     "PS1=$ ",
                                     "HV_CLI_QUARANTINE_SOCKET_ADDR=" + server.socketPath()};
    std::string setUp = "cd " + dir.path().string() + "; source completion";
    if (shellName == "bash") {
      command.insert(command.end(), {"/bin/bash", "--norc", "--noprofile", "-i"});
    } else if (shellName == "zsh") {
      command.insert(command.end(), {"/usr/bin/zsh", "-f", "-i"});
      setUp = "autoload -U compinit && compinit -D -u && " + setUp;
    } else {
      command.insert(command.end(), {"/usr/bin/fish", "--no-config", "-i"});
    }
    Tmux shell(dir.path(), command, 60);
    shell.type(setUp + "; echo RE''ADY");
    shell.key("Enter");
    ASSERT_TRUE(shell.waitFor("\nREADY")) << shell.screen();
    if (shellName == "fish") {
      shell.type("hv-cli settings remove ");
      shell.key("Tab");
      ASSERT_TRUE(shell.waitFor("typed quoted")) << shell.screen();
      const std::string screen = shell.screen();
      // Nothing inserted: the row ends with the words typed.
      EXPECT_NE(screen.find("settings remove\n"), std::string::npos) << screen;
      EXPECT_EQ(screen.find("/root"), std::string::npos) << screen;
    } else {
      shell.type("hv-cli emails show -a acme ");
      // The first Tab inserts the "E" both ids share, the next lists them (two in bash).
      shell.key("Tab");
      ASSERT_TRUE(shell.waitFor("acme E")) << shell.screen();
      shell.key("Tab");
      if (shellName == "bash") {
        std::this_thread::sleep_for(Ms(300));
        shell.key("Tab");
      }
      ASSERT_TRUE(shell.waitFor("E2")) << shell.screen();
      const std::string screen = shell.screen();
      std::size_t at = 0;
      while ((at = screen.find("請求書", at)) != std::string::npos) {
        const std::size_t start = screen.rfind('\n', at) + 1;
        EXPECT_TRUE(screen.compare(start, 1, "E") == 0) << "a row of its own\n" << screen;
        at = screen.find('\n', at);
      }
      EXPECT_NE(screen.find("…"), std::string::npos) << screen;
    }
    shell.key("C-c");
  }
}

}  // namespace
}  // namespace hv::test
