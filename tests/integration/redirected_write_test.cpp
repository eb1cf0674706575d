// A write answered with a redirect is an error naming the status and the Location: it is neither
// followed (as a GET, or repeated elsewhere) nor reported done.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

const std::string kDefaults =
    R"({"account": 5, "domain":20,"limit_mode":1,"script":5,"sender_email":0})";
const std::string kEntries = R"([{"type":"email","value":"a@x.org"}])";

struct Redirect {
  std::string status;
  std::string reason;
  std::string location;
};

struct WriteCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<Reply> before;  // answers to the reads that come before the write
  std::string method;
  std::string target;
  std::string prefix;  // the command's context in front of the client's error
};

TEST(RedirectedWrite, IsAnErrorAndNothingMoreIsSent) {
  const std::vector<Redirect> redirects = {
      {"302", "Found", "/maintenance"},
      {"307", "Temporary Redirect", "/quarantine/api/v1/accounts/globex/emails"},
  };
  const std::vector<WriteCase> cases = {
      {"emails edit",
       {"emails", "edit", "-a", "acme", "-i", R"({"ids":["ID1","ID2"],"operation":"release"})"},
       {},
       "PUT",
       "/quarantine/api/v1/accounts/acme/emails?ids=ID1&ids=ID2&operation=release",
       "emails edit request send: "},
      {"wl-senders add",
       {"wl-senders", "add", "-i", kEntries},
       {},
       "POST",
       "/quarantine/api/v1/whitelist/sender/add",
       "whitelist senders or recipients add request send: "},
      {"wl-senders delete",
       {"wl-senders", "delete", "-i", kEntries},
       {},
       "POST",
       "/quarantine/api/v1/whitelist/sender/remove",
       "whitelist senders or recipients add request send: "},
      {"settings edit",
       {"settings", "edit", "-a", "bob", "-i", R"({"state":"blocked"})"},
       {},
       "PUT",
       "/quarantine/api/v1/accounts/bob/settings",
       "settings edit request send: "},
      {"so limit set",
       {"so", "limit", "set", "--id=42", "--so-type=domain", "--limit=100"},
       {},
       "PUT",
       "/quarantine/api/v1/so/42/domain/limit",
       "failed to update limit for sender object: "},
      {"so server-settings set",
       {"so", "server-settings", "set", "--account=1"},
       {Reply::json(200, kDefaults)},
       "POST",
       "/quarantine/api/v1/so/limits/defaults",
       "faield to post updates: "},
  };
  for (const auto& redirect : redirects) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + ", " + redirect.status);
      ScriptedServer server(c.before);
      server.push(Reply::status(std::stoi(redirect.status), redirect.reason)
                      .header("Location", redirect.location));
      // Whatever a follow-up asked would succeed: only the error keeps it from passing for done.
      server.setDefaultReply(Reply::json(200, R"({"success":true})"));
      const RunResult result = runCli(server, c.args);
      const std::string method = c.method == "PUT" ? "Put" : "Post";
      expectOutcome(result, 1, socketNotice(server),
                    "Error: " + c.prefix + method + " \"http://localhost" + c.target +
                        "\": the service answered " + redirect.status + " " + redirect.reason +
                        " with Location \"" + redirect.location + "\" to a " + c.method +
                        "; not followed\n");
      const auto requests = server.requests();
      ASSERT_EQ(requests.size(), c.before.size() + 1);
      EXPECT_EQ(requests.back().method, c.method);
      EXPECT_EQ(requests.back().target, c.target);
    }
  }
}

// The Location is shown quoted: it cannot break the error into lines of its own.
TEST(RedirectedWrite, AHostileLocationStaysInsideItsQuotes) {
  ScriptedServer server({Reply::status(302, "Found").header("Location", "/x\u202e\xff\"y")});
  const RunResult result =
      runCli(server, {"settings", "edit", "-a", "bob", "-i", R"({"state":"blocked"})"});
  expectOutcome(result, 1, socketNotice(server),
                "Error: settings edit request send: Put "
                "\"http://localhost/quarantine/api/v1/accounts/bob/settings\": the service "
                R"(answered 302 Found with Location "/x\u202e\xff\"y" to a PUT; not followed)"
                "\n");
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace hv::test
