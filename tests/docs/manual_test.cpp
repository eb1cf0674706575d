// hv-cli(1) as a reader uses it: its quick examples run as printed against hv-sandbox, and the
// errors the program prints are found in its DIAGNOSTICS, with what to do next.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quick_examples.hpp"
#include "sandbox_shell.hpp"

namespace hv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The page as `man` shows it, wide enough that no text of a section is broken across lines.
std::string renderedPage() {
  RunOptions options;
  options.program = "/usr/bin/man";
  options.args = {"-l", "-P", "cat", HV_MANPAGE_FILE};
  options.env = {{"MANWIDTH", "1000"}, {"LC_ALL", "C.UTF-8"}};
  const RunResult page = run(std::move(options));
  EXPECT_EQ(page.exitCode, 0) << page.err;
  return page.out;
}

// The part of the page from one section heading to the next.
std::string section(const std::string& page, const std::string& heading) {
  const std::size_t start = page.find("\n" + heading + "\n");
  if (start == std::string::npos) return {};
  std::size_t end = start + heading.size() + 2;
  while ((end = page.find('\n', end)) != std::string::npos && end + 1 < page.size() &&
         (page[end + 1] == ' ' || page[end + 1] == '\n')) {
    ++end;
  }
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(Manual, QuickExamplesRunAsPrinted) {
  if (auto why = SandboxShell::unavailable()) GTEST_SKIP() << *why;
  SandboxShell shell(Socket::kDefaultPath);
  const std::string page = section(renderedPage(), "QUICK EXAMPLES");
  for (const manpage::QuickExample& example : hv::manpage::kQuickExamples) {
    SCOPED_TRACE(example.command);
    const std::string_view firstLine = example.command.substr(0, example.command.find('\n'));
    EXPECT_THAT(page, HasSubstr(std::string(firstLine)));
    RunResult done = shell.bash(std::string(example.command) + "\n");
    EXPECT_EQ(done.exitCode, 0) << done.out << done.err;
    EXPECT_THAT(done.err, Not(HasSubstr("Error:")));
  }
  // What they did: the released and the deleted email are gone, the whitelist entry is there.
  EXPECT_THAT(shell.cli({"emails", "list", "-a", "globex"}).out,
              Not(HasSubstr("51DC24076A852DFF")));
  EXPECT_THAT(shell.cli({"wl-senders", "list"}).out, HasSubstr("orders@supplier.example"));
  EXPECT_THAT(shell.cli({"so", "stats", "--account-name", "acme"}).out,
              HasSubstr(R"("id":"3","limit":400)"));
}

// Each failure is produced for real and its cause, the part that tells the kinds apart, must be
// explained under DIAGNOSTICS.
TEST(Manual, DiagnosticsExplainTheErrorsPrinted) {
  if (auto why = SandboxShell::unavailable()) GTEST_SKIP() << *why;
  const std::string diagnostics = section(renderedPage(), "DIAGNOSTICS");
  ASSERT_FALSE(diagnostics.empty());

  SandboxShell shell(Socket::kVariable);
  TempDir dir;
  const std::string dead = makeDeadSocket(dir / "dead.sock").string();
  struct Case {
    std::string socket;
    std::vector<std::string> args;
    std::string cause;  // as printed, and as the page names it
  };
  const std::string live = shell.cliSocketPath();
  const std::vector<Case> cases = {
      {(dir / "missing.sock").string(), {"accounts", "list"}, ": no such file or directory"},
      {dead, {"accounts", "list"}, "connect: connection refused"},
      {live,
       {"emails", "edit", "-a", "nobody", "-i", R"({"ids": ["x"], "operation": "release"})"},
       "something went wrong: 404 Not Found"},
      {live, {"emails", "edit", "-i", "{"}, "json format expected"},
      {live, {"wl-senders", "add", "-i", "{}"}, "input does not represent a JSON array"},
      {live, {"wl-senders", "delete", "-i", ""}, "EOF"},
      {live,
       {"wl-authusers", "add", "-i", R"([{"type": "domain", "value": "a.example"}])"},
       "only the 'email' type allowed in the request"},
      {live,
       {"so", "limit", "set", "--id", "999", "--so-type", "domain", "--limit", "5"},
       "bad request: check --id parameter value and corresponding --so-type"},
      {live,
       {"so", "limit", "set", "--id", "3", "--so-type", "domain", "--limit", "-2"},
       "limit must be a positive integer number"},
      {live, {"emails", "show", "-a", "", "x"}, "show account name shouldn't be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    const RunResult failed = run(cliOptions(c.socket, c.args));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_THAT(failed.err, StartsWith("Error: "));
    EXPECT_THAT(failed.err, HasSubstr(c.cause)) << "the case no longer makes this error";
    EXPECT_THAT(diagnostics, HasSubstr(c.cause));
  }
}

// What the page must answer beyond the commands: who may connect, what the counts mean, which
// version is installed, and that a change may have been made although hv-cli failed.
TEST(Manual, SaysWhatAnAdministratorLooksFor) {
  const std::string page = renderedPage();
  for (const char* heading : {"QUICK EXAMPLES", "JSON FIELDS", "DIAGNOSTICS", "PERMISSIONS"}) {
    EXPECT_THAT(section(page, heading), HasSubstr(heading)) << heading;
  }
  for (const char* text :
       {"Max Count", "so stats --since", "dpkg-query -W hv-cli", "rpm -q hv-cli",
        "may still have been carried out", "connect: permission denied", "usermod -a -G halvane"}) {
    EXPECT_THAT(page, HasSubstr(text));
  }
}

}  // namespace
}  // namespace hv::test
