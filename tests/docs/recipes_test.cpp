// The recipes of the README (and so of the man page's EXAMPLES), run exactly as printed against
// hv-sandbox with the real hv-cli, jq, ssh and Ansible, both with hv-cli on its default socket and
// with HV_CLI_QUARANTINE_SOCKET_ADDR set; what each one promises is checked afterwards, and so is
// that it fails (exit status not 0) when the service is down or refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recipes.hpp"
#include "sandbox_shell.hpp"

namespace hv::test {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Reads the README anew on each call. It returns a value, so it cannot use ASSERT; it throws
// instead, which GoogleTest reports as a failure of the running test.
std::vector<docs::Recipe> readmeRecipes() {
  auto recipes = docs::readRecipes(readFile(HV_README));
  if (!recipes) throw std::runtime_error(recipes.error().text);
  return *recipes;
}

// An unknown name is recorded as a failure but does not end the test. The script returned then is
// `false`, which exits with 1, so the checks for success that follow fail too instead of passing
// on an empty script.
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

// A seed of `count` emails of one account, ids E0000... in order, and the same account's settings.
struct BulkEmail {
  // The one field without a default: bulkSeed sets just this and leaves the rest alike for all its
  // emails.
  std::string id;
  std::string sender = "bulk@sender.example";
  // Unix time in seconds; the default is 2025-12-06T05:46:40Z.
  std::uint64_t received = 1765000000;
  std::string subject = "Bulk";
};

// Padded with zeros to seven digits, so 42 gives E0000042 and the order of the texts is that of
// the numbers up to 9999999. The buffer holds the letter, the longest int with its sign, and the
// final zero byte.
std::string bulkId(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "E%07d", i);
  return id;
}

std::string seedOf(std::string_view account, const std::vector<BulkEmail>& emails) {
  std::string seed = R"({"accounts": [{"name": ")" + std::string(account) +
                     R"(", "limit_bytes": 0, "used_bytes": 0, "state": "active"}], "emails": [)";
  for (std::size_t i = 0; i < emails.size(); ++i) {
    const BulkEmail& email = emails[i];
    // The comma goes before each email but the first, so an empty list still gives valid JSON.
    seed += std::string(i == 0 ? "" : ",") + R"({"email_id": ")" + email.id +
            R"(", "size_bytes": 100, "account_name": ")" + std::string(account) +
            R"(", "recipients": ["to@)" + std::string(account) + R"(.example"], "subject": ")" +
            email.subject + R"(", "sender": ")" + email.sender + R"(", "received_date": )" +
            std::to_string(email.received) + R"(, "header": {"Subject": [")" + email.subject +
            R"("]}, "body": ""})";
  }
  return seed + "]}";
}

// Emails with ids from bulkId(0) to bulkId(count - 1), so a test can work out which ids fall into
// which batch.
std::string bulkSeed(std::string_view account, int count) {
  std::vector<BulkEmail> emails(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) emails[static_cast<std::size_t>(i)].id = bulkId(i);
  return seedOf(account, emails);
}

// jq's todate: 2025-12-14T07:13:54Z.
std::string isoDate(std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  // The text takes 20 characters and a final zero byte.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// What hv-cli prints once stopSandbox has run: the socket file is gone, so it fails at the stat,
// before any connection. The path is taken from the shell because it differs with the socket under
// test.
std::string uninitialised(const SandboxShell& shell) {
  return "Error: uds client init: stat " + shell.cliSocketPath() + ": no such file or directory\n";
}

// Each test below runs one recipe; a recipe added to the README needs its test, and a test whose
// recipe is gone fails in scriptOf.
TEST(Recipes, EveryRecipeOfTheReadmeIsRun) {
  // An assertion and not a skip: a machine without jq fails here, with a hint, instead of leaving
  // the recipes untested.
  ASSERT_EQ(::access("/usr/bin/jq", X_OK), 0) << "the recipes need jq (scripts/bootstrap)";
  std::set<std::string> names;
  for (const docs::Recipe& recipe : readmeRecipes()) names.insert(recipe.name);
  // Kept by hand and compared as a whole set, so both a recipe missing here and a name no longer
  // in the README make the test fail. Add the name together with the test that runs the recipe.
  const std::set<std::string> tested = {
      "release-account",    "edit-ids",          "import-senders",
      "change-one-setting", "count-per-account", "emails-to-recipient",
      "emails-from-sender", "emails-older-than", "strip-socket-notice",
      "not-found",          "fleet-ssh",         "fleet-ansible",
  };
  EXPECT_EQ(names, tested);
}

// Every recipe is tried with hv-cli on its default socket and with the variable set.
class Recipe : public ::testing::TestWithParam<Socket> {
 protected:
  // A skip in SetUp keeps the test body from running, so the bodies can call start() without
  // asking again.
  void SetUp() override {
    if (auto why = SandboxShell::unavailable()) GTEST_SKIP() << *why;
  }
  // Gives each test a sandbox of its own, so what one recipe releases or deletes is not seen by
  // the next. Without a seed the shell gets none, and the tests then count on the accounts and
  // emails the sandbox starts with, such as the 6 emails of globex. The seed is a view: a
  // temporary like bulkSeed(...) lives until this call has returned, and so through the
  // constructor.
  std::unique_ptr<SandboxShell> start(std::optional<std::string_view> seed = std::nullopt,
                                      std::vector<std::string> sandboxOptions = {}) {
    return std::make_unique<SandboxShell>(GetParam(), seed, std::move(sandboxOptions));
  }
};

// Runs each TEST_P below twice, once per socket, with the name from socketName as the ending of
// the test's name. Expected output therefore goes through notice() and cliSocketPath() where it
// depends on the socket.
INSTANTIATE_TEST_SUITE_P(Socket, Recipe, ::testing::Values(Socket::kDefaultPath, Socket::kVariable),
                         [](const auto& info) { return socketName(info.param); });

TEST_P(Recipe, ReleaseAccountReleasesItAllAndSucceedsOnceEmpty) {
  auto shell = start();
  // Kept for three runs against changing state: emails to release, none left, and no service.
  const std::string script = scriptOf("release-account");
  RunResult released = shell->bash(script);
  EXPECT_EQ(released.exitCode, 0) << transcript(released);
  EXPECT_EQ(released.out, "");
  EXPECT_EQ(released.err, shell->notice() + "released 6 emails of globex in 1 request\n");

  // The effect is read back with hv-cli itself, so the check does not rest on what the script says
  // it did.
  RunResult globex = shell->cli({"emails", "list", "--acc_name", "globex", "--json"});
  EXPECT_THAT(globex.out, HasSubstr("\"items\": []")) << transcript(globex);
  RunResult acme = shell->cli({"emails", "list", "--acc_name", "acme"});
  EXPECT_THAT(acme.out, HasSubstr("7B4D69D40EEB3536")) << "only globex is released";

  // What a cron job meets the next time: nothing to release is no error, and says so.
  RunResult again = shell->bash(script);
  EXPECT_EQ(again.exitCode, 0) << transcript(again);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, shell->notice() + "released 0 emails of globex in 0 requests\n");

  // Comes last because the checks above need the service.
  shell->stopSandbox();
  RunResult down = shell->bash(script);
  EXPECT_EQ(down.exitCode, 1) << transcript(down);
  EXPECT_EQ(down.err, shell->notice() + uninitialised(*shell));
}

TEST_P(Recipe, ReleaseAccountSendsBatchesOfFiveHundred) {
  auto shell = start(bulkSeed("globex", 1234));
  RunResult released = shell->bash(scriptOf("release-account"));
  EXPECT_EQ(released.exitCode, 0) << transcript(released);
  // Batches of 500, 500 and 234 make the 3 requests.
  EXPECT_EQ(released.err, shell->notice() + "released 1234 emails of globex in 3 requests\n");
  RunResult left = shell->cli({"emails", "list", "--acc_name", "globex", "--json"});
  EXPECT_THAT(left.out, HasSubstr("\"items\": []")) << transcript(left);
}

TEST_P(Recipe, ReleaseAccountStopsWhenTheServiceRefuses) {
  // A service that takes fewer request bytes than a batch needs: the first batch is answered with
  // 503, which does not say whether it was acted on, and no other is sent.
  auto shell = start(bulkSeed("globex", 600), {"--max-buffered", "8000"});
  // The 600 ids make two batches, 0 to 499 and 500 to 599. The first was sent and its fate is
  // open, the second was not sent, and the message must list them apart so that an administrator
  // knows which ids to look up.
  RunResult refused = shell->bash(scriptOf("release-account"));
  EXPECT_EQ(refused.exitCode, 1) << transcript(refused);
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(refused.err, StartsWith(shell->notice() +
                                      "released 0 emails of globex in 0 requests before the "
                                      "failure; not known whether acted on: " +
                                      bulkId(0) + ", " + bulkId(1) + ", "));
  // The border between the batches: 499 ends the doubtful ones and 500 starts those not acted on.
  EXPECT_THAT(refused.err, HasSubstr(bulkId(499) + "; not acted on: " + bulkId(500) + ", "));
  EXPECT_THAT(refused.err,
              EndsWith(bulkId(599) + "\nError: something went wrong: 503 Service Unavailable\n"));
  RunResult left = shell->cli({"emails", "list", "--acc_name", "globex", "--json"});
  // All 600 are still there, so here the refused batch was not carried out, and the second was not
  // sent.
  EXPECT_THAT(left.out, HasSubstr("\"max_count\": 600")) << transcript(left);
}

TEST_P(Recipe, EditIdsDryRunShowsTheBatchesAndChangesNothing) {
  auto shell = start(bulkSeed("bulk", 1001));
  // CRLF line ends and empty lines, as a list written on another system has them.
  std::string ids;
  // Odd numbers end in CRLF, and each multiple of 7 is followed by an empty line: 0 gives
  // "E0000000\n\n", 1 gives "E0000001\r\n", 7 gives "E0000007\r\n\n". A carriage return left on an
  // id, or an empty id, would show in the batches compared below.
  for (int i = 0; i < 1001; ++i) ids += bulkId(i) + (i % 2 ? "\r\n" : "\n") + (i % 7 ? "" : "\n");

  // The braces hold the script's arguments and then its standard input.
  RunResult dry = shell->bash(scriptOf("edit-ids"), {{"bulk", "delete", "--dry-run"}, ids});
  EXPECT_EQ(dry.exitCode, 0) << transcript(dry);
  std::string batches;
  // The first index of each batch: 1001 ids make 500, 500 and 1, and std::min cuts the last one
  // short at 1001.
  for (int first : {0, 500, 1000}) {
    std::string list;
    for (int i = first; i < std::min(first + 500, 1001); ++i) {
      list += (i == first ? "\"" : ",\"") + bulkId(i) + "\"";
    }
    batches += R"({"ids":[)" + list + R"(],"operation":"delete"})" + "\n";
  }
  // Compared byte for byte: one compact JSON request per line, with the ids in input order.
  EXPECT_EQ(dry.out, batches);
  EXPECT_EQ(dry.err, "");
  RunResult all = shell->cli({"emails", "list", "--acc_name", "bulk", "--json"});
  // The count is unchanged, which shows that the dry run deleted nothing; the real run below then
  // needs all 1001 to be there.
  EXPECT_THAT(all.out, HasSubstr("\"max_count\": 1001")) << transcript(all);

  // Same ids without --dry-run: the 3 requests match the three batches shown before.
  RunResult deleted = shell->bash(scriptOf("edit-ids"), {{"bulk", "delete"}, ids});
  EXPECT_EQ(deleted.exitCode, 0) << transcript(deleted);
  EXPECT_EQ(deleted.out, "");
  EXPECT_EQ(deleted.err, shell->notice() + "deleted 1001 emails of bulk in 3 requests\n");
  RunResult none = shell->cli({"emails", "list", "--acc_name", "bulk", "--json"});
  EXPECT_THAT(none.out, HasSubstr("\"items\": []")) << transcript(none);
}

TEST_P(Recipe, EditIdsNamesIdsGoneAndActsOnTheRest) {
  auto shell = start(bulkSeed("bulk", 1200));
  // The second batch holds an id the account does not have: it is named, and the rest of the
  // batch is released.
  std::string ids;
  // Index 700 lies in the second batch, 500 to 999. Its place is taken by the unknown id, so
  // E0000700 itself is not asked for: 1199 are released and one email stays behind.
  for (int i = 0; i < 1200; ++i) ids += (i == 700 ? std::string("NOT-THERE") : bulkId(i)) + "\n";
  RunResult skipped = shell->bash(scriptOf("edit-ids"), {{"bulk", "release"}, ids});
  EXPECT_EQ(skipped.exitCode, 0) << transcript(skipped);
  EXPECT_EQ(skipped.out, "");
  EXPECT_EQ(skipped.err, shell->notice() + "not in the quarantine: NOT-THERE\n" +
                             "released 1199 emails of bulk in 3 requests\n");
  RunResult left = shell->cli({"emails", "list", "--acc_name", "bulk", "--json"});
  EXPECT_THAT(left.out, HasSubstr("\"max_count\": 1")) << transcript(left);

  // No operation, a misspelt operation, a misspelt option and one argument too many. The third
  // matters most: were --dryrun ignored, a run meant as a trial would change the quarantine.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"bulk"},
                                             {"bulk", "relase"},
                                             {"bulk", "release", "--dryrun"},
                                             {"bulk", "delete", "x", "y"}}) {
    RunResult usage = shell->bash(scriptOf("edit-ids"), {args, ids});
    // Status 2 sets a wrong call apart from the 1 of a failed request.
    EXPECT_EQ(usage.exitCode, 2) << transcript(usage);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, "usage: edit-ids.sh ACCOUNT release|delete [--dry-run] < ids\n");
  }
  RunResult after = shell->cli({"emails", "list", "--acc_name", "bulk", "--json"});
  EXPECT_THAT(after.out, HasSubstr("\"max_count\": 1")) << "a usage error sends nothing";
}

TEST_P(Recipe, ImportSendersTakesAFileWithCrlfLineEnds) {
  auto shell = start();
  // Beside the CRLF ends there are spaces around the second entry and two empty lines, one with a
  // carriage return and one without. Both entries must arrive trimmed, and the empty lines must
  // not become entries.
  shell->writeFile("senders.txt", "boss@partner.example\r\n  new-supplier.example \r\n\r\n\n");
  RunResult imported = shell->bash(scriptOf("import-senders"));
  EXPECT_EQ(imported.exitCode, 0) << transcript(imported);
  // For this command the notice is on standard output, ahead of the OK, and standard error stays
  // empty.
  EXPECT_EQ(imported.out, shell->notice() + "OK\n");
  EXPECT_EQ(imported.err, "");

  RunResult list = shell->cli({"wl-senders", "list"});
  // Only the end is compared, as other output may come before the lists. The entry with an @
  // landed among the emails and the bare name among the domains, each after those already there.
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

TEST_P(Recipe, ImportSendersFailsOnARefusedEntryAndOnAMissingFile) {
  auto shell = start();
  // A valid entry comes first, so the last check of this test can show that the import is refused
  // as a whole and good.example is not kept.
  shell->writeFile("senders.txt", "good.example\nnot a domain\n");
  RunResult refused = shell->bash(scriptOf("import-senders"));
  EXPECT_EQ(refused.exitCode, 1) << transcript(refused);
  EXPECT_EQ(refused.err,
            "Error: something went wrong: 400 Bad Request invalid domain \"not a domain\"\n");

  // The file is removed in the same run, just before the recipe starts. The message must name it;
  // the exact status is left open.
  RunResult missing = shell->bash("rm senders.txt\n" + scriptOf("import-senders"));
  EXPECT_NE(missing.exitCode, 0) << transcript(missing);
  EXPECT_THAT(missing.err, HasSubstr("senders.txt"));
  RunResult list = shell->cli({"wl-senders", "list"});
  EXPECT_THAT(list.out, Not(HasSubstr("good.example"))) << transcript(list);
}

TEST_P(Recipe, ChangeOneSettingKeepsTheOthers) {
  auto shell = start();
  // Run three times: with the account there, after its removal, and with the service stopped.
  const std::string script = scriptOf("change-one-setting");
  RunResult changed = shell->bash(script);
  EXPECT_EQ(changed.exitCode, 0) << transcript(changed);
  // What the service stored: the new limit, the usage and the state as they were.
  EXPECT_EQ(changed.out, shell->notice() +
                             "Name      \t LimitBytes\t UsedBytes\t State\t\n"
                             "initech    \t 1073741824 \t 142061     \t blocked \t\n");
  EXPECT_EQ(changed.err, "");

  // An account that is not in the list: nothing is written for it.
  ASSERT_EQ(shell->cli({"settings", "remove", "initech"}).exitCode, 0);
  RunResult missing = shell->bash(script);
  EXPECT_NE(missing.exitCode, 0) << transcript(missing);
  EXPECT_EQ(missing.out, "");
  EXPECT_THAT(missing.err, HasSubstr("no account initech"));
  // The recipe must not bring the account back by writing settings for a name it did not find.
  RunResult list = shell->cli({"settings", "list"});
  EXPECT_THAT(list.out, Not(HasSubstr("initech"))) << transcript(list);

  shell->stopSandbox();
  RunResult down = shell->bash(script);
  EXPECT_EQ(down.exitCode, 1) << transcript(down);
  EXPECT_EQ(down.err, uninitialised(*shell));
}

TEST_P(Recipe, CountPerAccount) {
  auto shell = start();
  const std::string script = scriptOf("count-per-account");
  RunResult counted = shell->bash(script);
  EXPECT_EQ(counted.exitCode, 0) << transcript(counted);
  // Name, number of emails and their bytes, separated by tabs. The lines are sorted by name, which
  // puts hooli before initech; StripSocketNotice shows the list of accounts with hooli last.
  EXPECT_EQ(counted.out,
            "acme\t11\t325862\n"
            "globex\t6\t360120\n"
            "hooli\t5\t216029\n"
            "initech\t5\t142061\n"
            "umbrella\t5\t236033\n");
  EXPECT_EQ(counted.err, "");

  shell->stopSandbox();
  RunResult down = shell->bash(script);
  EXPECT_EQ(down.exitCode, 1) << transcript(down);
  // A failure must leave standard output empty, so that it cannot be taken for a report with no
  // accounts.
  EXPECT_EQ(down.out, "");
}

TEST_P(Recipe, EmailsToRecipient) {
  auto shell = start();
  RunResult found = shell->bash(scriptOf("emails-to-recipient"));
  EXPECT_EQ(found.exitCode, 0) << transcript(found);
  // Id, account and subject, one JSON array per line, which keeps a subject with spaces or quotes
  // in one field.
  EXPECT_EQ(found.out,
            "[\"51DC24076A852DFF\",\"globex\",\"Congratulations! You have been selected\"]\n"
            "[\"0BCB07ABA45F726C\",\"globex\",\"Luxury watches at 90% off\"]\n"
            "[\"41279884CB9BBF51\",\"globex\",\"Your mailbox is almost full\"]\n");
  EXPECT_EQ(found.err, shell->notice());
}

TEST_P(Recipe, EmailsFromSenderWithTheirDates) {
  auto shell = start();
  const std::string script = scriptOf("emails-from-sender");
  RunResult found = shell->bash(script);
  EXPECT_EQ(found.exitCode, 0) << transcript(found);
  // Here the second field is the time received, in the form isoDate gives.
  EXPECT_EQ(found.out,
            "[\"7B4D69D40EEB3536\",\"2025-12-14T03:18:43Z\","
            "\"Congratulations! You have been selected\"]\n"
            "[\"FF8C53B5A344CA31\",\"2025-12-13T07:45:07Z\","
            "\"Congratulations! You have been selected\"]\n");
  EXPECT_EQ(found.err, shell->notice());

  shell->stopSandbox();
  RunResult down = shell->bash(script);
  EXPECT_EQ(down.exitCode, 1) << transcript(down);
  EXPECT_EQ(down.out, "");
}

// A subject is the spammer's: what it holds must not reach the terminal as it is.
TEST_P(Recipe, EmailsFromSenderEscapesControlCharacters) {
  auto shell = start(R"({"emails": [{"email_id": "E1", "account_name": "acme",
    "sender": "Deals@Winner-Club.example", "subject": "\u001b]0;owned\u0007Hi",
    "received_date": 0, "body": "", "recipients": [], "header": {"Subject": ["x"]}}]})");
  RunResult found = shell->bash(scriptOf("emails-from-sender"));
  EXPECT_EQ(found.exitCode, 0) << transcript(found);
  EXPECT_EQ(found.out, R"(["E1","1970-01-01T00:00:00Z","\u001b]0;owned\u0007Hi"])"
                       "\n");
}

TEST_P(Recipe, EmailsOlderThanThirtyDays) {
  // Taken once, so that the seed and the expected dates agree to the second.
  const std::time_t now = std::time(nullptr);
  const std::time_t day = 86400;
  // The values follow the order of the fields: id, sender, received, subject. 31 and 29 days lie
  // on either side of the limit with a day to spare, so the time the test itself takes cannot move
  // an email across it. Old and new ones alternate, so taking just the first or last few would not
  // pass.
  std::vector<BulkEmail> emails = {
      {"OLD1", "a@old.example", static_cast<std::uint64_t>(now - 40 * day), "Forty days"},
      {"NEW1", "b@new.example", static_cast<std::uint64_t>(now - 1 * day), "Yesterday"},
      {"OLD2", "c@old.example", static_cast<std::uint64_t>(now - 31 * day), "A month"},
      {"NEW2", "d@new.example", static_cast<std::uint64_t>(now - 29 * day), "Not yet"},
  };
  auto shell = start(seedOf("globex", emails));
  RunResult found = shell->bash(scriptOf("emails-older-than"));
  EXPECT_EQ(found.exitCode, 0) << transcript(found);
  EXPECT_EQ(found.out, "[\"OLD1\",\"" + isoDate(now - 40 * day) +
                           "\",\"a@old.example\",\"Forty days\"]\n"
                           "[\"OLD2\",\"" +
                           isoDate(now - 31 * day) + "\",\"c@old.example\",\"A month\"]\n");
  EXPECT_EQ(found.err, shell->notice());
}

TEST_P(Recipe, StripSocketNotice) {
  auto shell = start();
  RunResult names = shell->bash(scriptOf("strip-socket-notice"));
  EXPECT_EQ(names.exitCode, 0) << transcript(names);
  // The plain names, one per line, in the order the sandbox lists them, with no notice among them
  // on either socket.
  EXPECT_EQ(names.out, "acme\nglobex\ninitech\numbrella\nhooli\n");
  EXPECT_EQ(names.err, "");
}

TEST_P(Recipe, NotFoundToldFromFoundAndFromFailure) {
  auto shell = start();
  // The same script must tell three outcomes apart: found and missing both exit with 0 and differ
  // in their text, while a failure exits with 1 and leaves standard output empty.
  const std::string script = scriptOf("not-found");
  RunResult found = shell->bash(script);
  EXPECT_EQ(found.exitCode, 0) << transcript(found);
  EXPECT_EQ(found.out, "\"Congratulations! You have been selected\"\n");
  EXPECT_EQ(found.err, "");

  // Releasing the email takes it out of the quarantine, so the next run meets an id that is no
  // longer there.
  RunResult release = shell->cli({"emails", "edit", "-a", "globex", "-i",
                                  R"({"ids": ["51DC24076A852DFF"], "operation": "release"})"});
  ASSERT_EQ(release.exitCode, 0) << transcript(release);
  RunResult missing = shell->bash(script);
  EXPECT_EQ(missing.exitCode, 0) << transcript(missing);
  EXPECT_EQ(missing.out, "51DC24076A852DFF: not in quarantine\n");
  EXPECT_EQ(missing.err, "the requested email id = \"51DC24076A852DFF\" is not found\n");

  shell->stopSandbox();
  RunResult failed = shell->bash(script);
  EXPECT_EQ(failed.exitCode, 1) << transcript(failed);
  EXPECT_EQ(failed.out, "");
  // The error of hv-cli comes first, then the script's own line naming the id.
  EXPECT_EQ(failed.err, uninitialised(*shell) + "51DC24076A852DFF: hv-cli failed\n");
}

TEST_P(Recipe, FleetOverSsh) {
  auto shell = start();
  // Needed before the script runs, as it reaches both servers over ssh. Both report the same
  // blocked account, initech.
  shell->startSshd();
  const std::string script = scriptOf("fleet-ssh");
  RunResult answered = shell->bash(script);
  EXPECT_EQ(answered.exitCode, 0) << transcript(answered);
  EXPECT_EQ(sortedLines(answered.out),
            (std::vector<std::string>{R"(mx1.example.net exit=0 blocked=["initech"])",
                                      R"(mx2.example.net exit=0 blocked=["initech"])"}));
  EXPECT_EQ(answered.err, "");

  // The ssh server keeps running, so exit=1 below is the status of hv-cli on the far side and not
  // that of ssh.
  shell->stopSandbox();
  RunResult down = shell->bash(script);
  EXPECT_NE(down.exitCode, 0) << transcript(down);
  EXPECT_EQ(sortedLines(down.out), (std::vector<std::string>{"mx1.example.net exit=1 blocked=",
                                                             "mx2.example.net exit=1 blocked="}))
      << transcript(down);
  const std::string error = uninitialised(*shell);
  // The expected text is sorted as well, so either server may answer first. The name in front of
  // each error tells whose it is.
  EXPECT_EQ(sortedLines(down.err),
            sortedLines("mx1.example.net: " + error + "mx2.example.net: " + error));
}

TEST_P(Recipe, FleetOverSshNamesTheServerThatIsDown) {
  auto shell = start();
  // Only mx1 answers. The 255 below is what ssh itself returns when it cannot connect, which sets
  // an unreachable server apart from a failing hv-cli.
  shell->startSshd(/*mx2Answers=*/false);
  RunResult half = shell->bash(scriptOf("fleet-ssh"));
  EXPECT_NE(half.exitCode, 0) << transcript(half);
  EXPECT_EQ(sortedLines(half.out),
            (std::vector<std::string>{R"(mx1.example.net exit=0 blocked=["initech"])",
                                      "mx2.example.net exit=255 blocked="}));
  // The port is left out of the comparison. As the text must start with mx2, nothing about mx1 may
  // come before it.
  EXPECT_THAT(half.err, AllOf(StartsWith("mx2.example.net: ssh: connect to host 127.0.0.1 port "),
                              HasSubstr(": Connection refused")));
}

TEST_P(Recipe, FleetOverAnsible) {
  auto shell = start();
  shell->startSshd();
  shell->installAnsibleCollection();
  const std::string script = scriptOf("fleet-ansible");
  RunResult answered = shell->bash(script);
  EXPECT_EQ(answered.exitCode, 0) << transcript(answered);
  // Compared without sorting, unlike the ssh recipe: the report must come in the order of the
  // servers.
  EXPECT_EQ(answered.out,
            "mx1.example.net exit=0 blocked=[\"initech\"]\n"
            "mx2.example.net exit=0 blocked=[\"initech\"]\n");
  EXPECT_EQ(answered.err, "");

  // No server to ask (here an inventory without the group) is a failure too, not an empty report.
  RunResult nobody = shell->bash("export ANSIBLE_INVENTORY=/dev/null\n" + script);
  EXPECT_NE(nobody.exitCode, 0) << transcript(nobody);
  EXPECT_EQ(nobody.out, "") << transcript(nobody);

  shell->stopSandbox();
  RunResult down = shell->bash(script);
  EXPECT_NE(down.exitCode, 0) << transcript(down);
  EXPECT_EQ(down.out,
            "mx1.example.net exit=1 blocked=\n"
            "mx2.example.net exit=1 blocked=\n");
  const std::string error = uninitialised(*shell);
  EXPECT_EQ(down.err, "mx1.example.net: " + error + "mx2.example.net: " + error);
}

TEST(RecipeOverAnsible, NamesTheServerThatIsDown) {
  // A plain TEST has no fixture to skip for it, so it asks for itself. It runs on the default
  // socket alone.
  if (auto why = SandboxShell::unavailable()) GTEST_SKIP() << *why;
  SandboxShell shell(Socket::kDefaultPath);
  shell.startSshd(/*mx2Answers=*/false);
  shell.installAnsibleCollection();
  RunResult half = shell.bash(scriptOf("fleet-ansible"));
  EXPECT_NE(half.exitCode, 0) << transcript(half);
  // Ansible has no exit status for a server it could not reach, so the word takes the place of the
  // 255 seen with ssh.
  EXPECT_EQ(half.out,
            "mx1.example.net exit=0 blocked=[\"initech\"]\n"
            "mx2.example.net exit=unreachable blocked=\n");
  // Ansible words it in its own ways (refused, or a broken pipe); every line names the server.
  EXPECT_THAT(half.err, StartsWith("mx2.example.net: "));
  for (const std::string& line : sortedLines(half.err)) {
    EXPECT_THAT(line, StartsWith("mx2.example.net: ")) << transcript(half);
  }
}

// The size at which one request for the whole account fails (its query over the service's limit
// for a header, and more than the client's 10 seconds): the batches go through.
TEST(RecipeAtScale, ReleaseAccountOfSixtyThousandEmails) {
  if (auto why = SandboxShell::unavailable()) GTEST_SKIP() << *why;
  SandboxShell shell(Socket::kDefaultPath, bulkSeed("globex", 60000));
  // Started after the sandbox is up, so loading 60000 emails is not part of the time. The time is
  // recorded with the test result and not checked against a limit.
  const auto start = std::chrono::steady_clock::now();
  RunResult released = shell.bash(scriptOf("release-account"));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  ::testing::Test::RecordProperty("seconds", std::to_string(seconds.count()));
  EXPECT_EQ(released.exitCode, 0) << transcript(released);
  // 60000 ids in batches of 500 make 120 requests. No notice is expected in front, as this runs on
  // the default socket.
  EXPECT_EQ(released.err, "released 60000 emails of globex in 120 requests\n");
  RunResult left = shell.cli({"emails", "list", "--acc_name", "globex", "--json"});
  EXPECT_THAT(left.out, HasSubstr("\"items\": []")) << transcript(left);
}

}  // namespace
}  // namespace hv::test
