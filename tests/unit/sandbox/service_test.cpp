// The stand-in service without its socket: every endpoint answered from a small seed, changes
// visible in later answers, and the 4xx answers for what a service must refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sandbox/service.hpp"
#include "sandbox/state.hpp"

namespace hv::sandbox {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Later tests count on these numbers. The used_bytes of alice is the sum of her emails, 100 + 200
// = 300, and bob's 50 is his one email. carol has an email but no account entry, the id "a/b"
// holds a slash that must be encoded in a path, and the sender object ids run from 1 to 5, so the
// next free one is 6. Only object 3 has a limit, 7, that differs from the default of its kind.
constexpr std::string_view kSeed = R"({
  "accounts": [
    {"name": "alice", "limit_bytes": 1000, "used_bytes": 300, "state": "active"},
    {"name": "bob", "limit_bytes": 0, "used_bytes": 50, "state": "blocked"}
  ],
  "emails": [
    {"email_id": "E1", "size_bytes": 100, "account_name": "alice", "recipients": ["a@alice.example"],
     "subject": "one", "sender": "x@spam.example", "received_date": 1, "body": "b1"},
    {"email_id": "E2", "size_bytes": 200, "account_name": "alice", "recipients": ["a@alice.example"],
     "subject": "two", "sender": "y@spam.example", "received_date": 2, "body": "b2"},
    {"email_id": "a/b", "size_bytes": 50, "account_name": "bob", "recipients": ["b@bob.example"],
     "subject": "three", "sender": "z@spam.example", "received_date": 3, "body": "b3"},
    {"email_id": "C1", "size_bytes": 70, "account_name": "carol", "recipients": ["c@carol.example"],
     "subject": "four", "sender": "z@spam.example", "received_date": 4, "body": "b4"}
  ],
  "whitelists": {"sender": {"emails": ["s@x.example"], "domains": ["x.example"]}},
  "stats": [
    {"id": "1", "name": "alice", "limit": 10, "messages": 3,
     "domains": [{"id": "2", "name": "alice.example", "limit": 5, "messages": 3,
                  "sender_emails": [{"id": "3", "name": "a@alice.example", "limit": 7,
                                     "messages": 3}]}],
     "scripts": [{"id": "4", "name": "/send.php", "limit": 0, "messages": 0}]},
    {"id": "5", "name": "bob", "limit": 10, "messages": 0}
  ],
  "limits_defaults": {"account": 10, "domain": 5, "limit_mode": 1, "script": 0, "sender_email": 0}
})";

constexpr std::string_view kBase = "/quarantine/api/v1";

// GoogleTest builds a new fixture object for each test, so service_ starts from the seed each time
// and edits made by one test do not reach the next. Within a test the calls share service_, and
// their order matters.
class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() : service_(load()) {}

  // Static because it runs while service_ is still being built. It uses EXPECT, as the ASSERT
  // macros return without a value and do not compile in a function that returns one. A seed that
  // fails to load is reported, and the test goes on with an empty State.
  static State load() {
    auto state = loadState(kSeed);
    EXPECT_TRUE(state) << state.error().text;
    return state ? std::move(*state) : State{};
  }

  // Puts the base path in front and returns the whole Reply, for tests that look at a status or
  // header other than those of a plain success.
  Reply call(std::string_view method, std::string_view path, std::string_view body = {}) {
    std::string target = std::string(kBase) + std::string(path);
    return service_.handle(Call{method, target, body});
  }

  // The body of a 200 answer; any other status fails the test.
  std::string ok(std::string_view method, std::string_view path, std::string_view body = {}) {
    // A wrong status is recorded but does not stop the test, and the body is still returned.
    // Callers that only want the change made, such as a DELETE, can therefore drop the result and
    // still have the status checked.
    Reply reply = call(method, path, body);
    EXPECT_EQ(reply.status, 200u) << method << " " << path << ": " << reply.body;
    return reply.body;
  }

  Service service_;
};

struct Refusal {
  std::string_view method;
  std::string_view path;  // below the base path, unless it starts with "!"
  std::string_view body;
  unsigned status;
  std::string_view text;  // part of the answer's text
};

// Each case starts from the seed, so one refusal never depends on another.
TEST_F(ServiceTest, RefusesWhatItCannotServe) {
  // Some rows come in pairs that fix a boundary. E1 exists but belongs to alice, so asking for it
  // under bob is a 404. carol has an email but no settings, so deleting her settings is a 404 too.
  // Object 2 exists but is a domain, so naming it as an account is a 400. The kind in the path is
  // case-sensitive: "Account" is refused where "account" is known.
  const Refusal cases[] = {
      {"GET", "/nowhere", "", 404, "no such path"},
      {"GET", "/accounts/alice", "", 404, "no such path"},
      {"GET", "/accounts/", "", 404, "no such path"},
      {"GET", "!/accounts", "", 404, "no such path"},
      {"GET", "!/quarantine/api/v2/accounts", "", 404, "no such path"},
      {"GET", "!/bad target", "", 400, "malformed request target"},
      {"POST", "/accounts", "", 405, "use GET"},
      {"GET", "/accounts/alice/settings", "", 405, "use PUT, DELETE"},
      {"DELETE", "/so/stats", "", 405, "use GET"},
      {"GET", "/accounts/alice/emails/nope", "", 404, "no such email: nope"},
      {"GET", "/accounts/bob/emails/E1", "", 404, "no such email: E1"},
      {"GET", "/accounts/nobody/emails", "", 404, "no such account: nobody"},
      {"DELETE", "/accounts/nobody/settings", "", 404, "no such account: nobody"},
      {"DELETE", "/accounts/carol/settings", "", 404, "no such account: carol"},
      {"PUT", "/accounts/nobody/settings", R"({"limit_bytes":1})", 404, "no such account"},
      {"PUT", "/accounts/alice/settings", R"({"limit_bytes":"1"})", 400, "malformed request body"},
      {"PUT", "/accounts/alice/settings", "", 400, "malformed request body"},
      {"PUT", "/accounts/alice/settings", R"({"state":"frozen"})", 400, "active or blocked"},
      {"PUT", "/accounts/root/emails?ids=E1&operation=archive", "", 400, "release or delete"},
      {"PUT", "/accounts/root/emails?ids=E1", "", 400, "release or delete"},
      {"PUT", "/accounts/root/emails?operation=release", R"({"ids":[]})", 400, "no email ids"},
      {"PUT", "/accounts/root/emails?ids=E1&operation=release", R"({"operation":"delete"})", 400,
       "differ"},
      {"PUT", "/accounts/root/emails", "[1]", 400, "malformed request body"},
      {"PUT", "/accounts/root/emails?ids=E1&ids=nope&operation=delete", "", 404,
       "no such email: nope"},
      {"PUT", "/accounts/bob/emails?ids=E1&operation=delete", "", 404, "no such email: E1"},
      {"PUT", "/accounts/nobody/emails?ids=E1&operation=delete", "", 404, "no such account"},
      {"GET", "/whitelist/everyone", "", 404, "no such path"},
      {"POST", "/whitelist/sender/add", R"({"type":"email"})", 400, "malformed request body"},
      {"POST", "/whitelist/sender/add", R"([{"type":"email","value":"no-at"}])", 400,
       "invalid email address"},
      {"POST", "/whitelist/sender/add", R"([{"type":"domain","value":"a b"}])", 400,
       "invalid domain"},
      {"POST", "/whitelist/sender/add", R"([{"type":"ip","value":"1.2.3.4"}])", 400,
       "type must be"},
      {"POST", "/whitelist/sender/add", "[null]", 400, "null entry"},
      {"POST", "/whitelist/authuser/add", R"([{"type":"domain","value":"x.example"}])", 400,
       "only email entries"},
      {"POST", "/whitelist/sender/remove", R"([{"type":"","value":"x"}])", 400, "type must be"},
      {"GET", "/so/stats?since=yesterday", "", 400, "since must be an integer"},
      {"GET", "/so/stats?limit=-1", "", 400, "must not be negative"},
      {"GET", "/so/stats?order_by=size", "", 400, "order_by must be"},
      {"PUT", "/so/1/user/limit", R"({"limit":1})", 400, "type must be one of"},
      {"PUT", "/so/9/account/limit", R"({"limit":1})", 400, "no account sender object"},
      {"PUT", "/so/2/account/limit", R"({"limit":1})", 400, "no account sender object"},
      {"PUT", "/so//domain/limit", R"({"limit":1})", 400, "no domain sender object"},
      {"PUT", "/so/1/account/limit", R"({"limit":-2})", 400, "limit must be"},
      {"PUT", "/so/1/account/limit", "{", 400, "malformed request body"},
      {"PUT", "/so/1/Account/whitelist", "{}", 400, "type must be one of"},
      {"POST", "/so/limits/defaults", R"({"limit_mode":3})", 400, "limit_mode must be 1 or 2"},
      {"POST", "/so/limits/defaults", R"({"limit_mode":1,"domain":-1})", 400,
       "must be 0 (none) or positive"},
      {"POST", "/rate", R"({"rcpt_count":1})", 400, "account_name must not be empty"},
      {"POST", "/rate", R"({"account_name":"alice","rcpt_count":-1})", 400, "must not be negative"},
  };
  for (const auto& c : cases) {
    // The fixture's service_ is not used here; each row gets its own service, so a row that did
    // change something could not hide behind or break a later one.
    Service fresh(load());
    // "!/accounts" is sent as "/accounts", outside the base path, while "/accounts/" is sent as
    // "/quarantine/api/v1/accounts/".
    std::string target = c.path.starts_with('!') ? std::string(c.path.substr(1))
                                                 : std::string(kBase) + std::string(c.path);
    Reply reply = fresh.handle(Call{c.method, target, c.body});
    EXPECT_EQ(reply.status, c.status) << c.method << " " << target << ": " << reply.body;
    EXPECT_THAT(reply.body, HasSubstr(c.text)) << c.method << " " << target;
    EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8") << c.method << " " << target;
    // The seed has four emails. This matters most for the row with ids E1 and nope: E1 could be
    // deleted, but must stay because the other id is unknown.
    EXPECT_EQ(fresh.state().data.Emails.size(), 4u) << "nothing may change: " << target;
  }
}

TEST_F(ServiceTest, WrongMethodNamesTheAllowedOnes) {
  // The path exists and only the method is wrong, so the answer is 405 with the allowed methods,
  // not 404.
  Reply reply = call("PATCH", "/accounts/alice/emails");
  EXPECT_EQ(reply.status, 405u);
  EXPECT_EQ(reply.allow, "GET, PUT");
}

// One path for each kind of GET answer. Refusals are plain text, so the content type tells a
// client which of the two it has to read.
TEST_F(ServiceTest, AnswersAreJson) {
  for (std::string_view path : {"/accounts", "/accounts/root/emails", "/accounts/alice/emails/E1",
                                "/whitelist/sender", "/so/stats", "/so/limits/defaults"}) {
    Reply reply = call("GET", path);
    EXPECT_EQ(reply.status, 200u) << path;
    EXPECT_EQ(reply.contentType, "application/json") << path;
  }
}

TEST_F(ServiceTest, ListsAccountsAndEmails) {
  // Compares the whole text, so the order of the members and the exact form of the numbers are
  // part of what is checked.
  EXPECT_EQ(ok("GET", "/accounts"),
            R"({"items":[{"name":"alice","limit_bytes":1000,"used_bytes":300,"state":"active"},)"
            R"({"name":"bob","limit_bytes":0,"used_bytes":50,"state":"blocked"}],"max_count":2})");

  // In this path root stands for all accounts, including carol, who has an email but no entry in
  // the account list.
  std::string all = ok("GET", "/accounts/root/emails");
  for (std::string_view id : {"E1", "E2", "a/b", "C1"}) {
    EXPECT_THAT(all, HasSubstr("\"email_id\":\"" + std::string(id) + "\""));
  }
  EXPECT_THAT(all, HasSubstr("\"max_count\":4"));
  // The list leaves out the message body; only the request for a single email shows it. The quotes
  // make the pattern match the member name and not some other text.
  EXPECT_THAT(all, Not(HasSubstr("\"body\"")));

  std::string filtered = ok("GET", "/accounts/root/emails?account_name=bob");
  EXPECT_EQ(filtered, R"({"items":[{"email_id":"a/b","size_bytes":50,"account_name":"bob",)"
                      R"("recipients":["b@bob.example"],"subject":"three","script_header":null}],)"
                      R"("max_count":1})");
  // Filtering the root list by account and asking through the account's own path must give the
  // same bytes.
  EXPECT_EQ(ok("GET", "/accounts/bob/emails"), filtered);
  // An unknown name in the filter is an empty list with status 200, whereas the same name in the
  // path is a 404.
  EXPECT_THAT(ok("GET", "/accounts/root/emails?account_name=nobody"), HasSubstr("\"items\":[]"));
}

TEST_F(ServiceTest, ShowsOneEmailByItsDecodedId) {
  // The id is decoded only after the path has been split, so %2F stays inside one segment and
  // becomes the slash of "a/b".
  std::string email = ok("GET", "/accounts/root/emails/a%2Fb");
  EXPECT_THAT(email, HasSubstr(R"("email_id":"a/b")"));
  EXPECT_THAT(email, HasSubstr(R"("sender":"z@spam.example","received_date":3,"header":null,)"
                               R"("body":"b3")"));
  EXPECT_EQ(ok("GET", "/accounts/bob/emails/a%2Fb"), email);
  // With a bare slash the path has one segment more and matches no endpoint.
  EXPECT_EQ(call("GET", "/accounts/root/emails/a/b").status, 404u);
}

// The edits build on each other: the first sets the state to blocked, which the second must still
// show after sending an empty state. The usage stays at 300 throughout, although the first body
// says 0.
TEST_F(ServiceTest, SettingsEditKeepsUsageAndAnswersTheStoredSettings) {
  // The body's name and usage are not the service's to take: the path names the account.
  EXPECT_EQ(ok("PUT", "/accounts/alice/settings",
               R"({"name":"mallory","limit_bytes":5000,"used_bytes":0,"state":"blocked"})"),
            R"({"name":"alice","limit_bytes":5000,"used_bytes":300,"state":"blocked"})");
  // An empty state leaves the current one.
  EXPECT_EQ(ok("PUT", "/accounts/alice/settings", R"({"limit_bytes":6000,"state":""})"),
            R"({"name":"alice","limit_bytes":6000,"used_bytes":300,"state":"blocked"})");
  // Reads the account back through the list, to show that the answer of the edit was stored and
  // not just echoed.
  EXPECT_THAT(
      ok("GET", "/accounts"),
      HasSubstr(R"({"name":"alice","limit_bytes":6000,"used_bytes":300,"state":"blocked"})"));
}

// Removing settings does not remove emails. bob's email "a/b" is still there, so his new settings
// start with 50 used bytes, and carol, who never had settings, starts with 70 from C1. Her body
// names no state, and new settings then become active.
TEST_F(ServiceTest, SettingsRemoveTakesTheAccountOffTheListUntilEditedAgain) {
  ok("DELETE", "/accounts/bob/settings");
  EXPECT_THAT(ok("GET", "/accounts"), Not(HasSubstr("\"bob\"")));
  // The account is no longer listed, so a second removal finds nothing and is refused.
  EXPECT_EQ(call("DELETE", "/accounts/bob/settings").status, 404u);
  // Settings made anew start from the usage of the account's quarantined emails.
  EXPECT_EQ(ok("PUT", "/accounts/bob/settings", R"({"limit_bytes":10,"state":"active"})"),
            R"({"name":"bob","limit_bytes":10,"used_bytes":50,"state":"active"})");
  EXPECT_EQ(ok("PUT", "/accounts/carol/settings", R"({"limit_bytes":1})"),
            R"({"name":"carol","limit_bytes":1,"used_bytes":70,"state":"active"})");
}

TEST_F(ServiceTest, EmailsEditTakesIdsFromQueryAndBody) {
  // E1 is named in the query and in the body but appears once in the answer, so the two lists are
  // merged without duplicates. The operation may be given twice as long as both agree.
  EXPECT_EQ(ok("PUT", "/accounts/root/emails?ids=E1&operation=release",
               R"({"ids":["E1","a/b"],"operation":"release"})"),
            R"({"ids":["E1","a/b"],"operation":"release"})");
  // A single edit through root took an email from alice and one from bob; E2 was not named and
  // stays.
  std::string left = ok("GET", "/accounts/root/emails");
  EXPECT_THAT(left, Not(HasSubstr(R"("E1")")));
  EXPECT_THAT(left, Not(HasSubstr(R"("a/b")")));
  EXPECT_THAT(left, HasSubstr(R"("E2")"));
  EXPECT_EQ(call("GET", "/accounts/root/emails/E1").status, 404u);
  // The usage of the accounts shrinks by the emails that left.
  EXPECT_THAT(ok("GET", "/accounts"),
              HasSubstr(R"("name":"alice","limit_bytes":1000,"used_bytes":200)"));
  // bob's only email was 50 bytes, so 50 - 50 leaves 0. For alice, E1 took 100 from 300.
  EXPECT_THAT(ok("GET", "/accounts"), HasSubstr(R"("name":"bob","limit_bytes":0,"used_bytes":0)"));

  // Only the body, through the account's own path; an email already gone is not found.
  ok("PUT", "/accounts/alice/emails", R"({"ids":["E2"],"operation":"delete"})");
  EXPECT_EQ(call("PUT", "/accounts/alice/emails", R"({"ids":["E2"],"operation":"delete"})").status,
            404u);
  // A query with an encoded id.
  ok("PUT", "/accounts/root/emails?ids=C1&operation=delete");
  // E1, "a/b", E2 and C1 have now left in turn. The empty list must be written as [] and not as
  // null.
  EXPECT_EQ(ok("GET", "/accounts/root/emails"), R"({"items":[],"max_count":0})");
}

// E1 is valid and comes before the unknown E9, so an edit that removed emails while still checking
// the ids would already have lost E1 when it answers 404.
TEST_F(ServiceTest, AnEditWithOneUnknownIdChangesNothing) {
  EXPECT_EQ(
      call("PUT", "/accounts/root/emails", R"({"ids":["E1","E9"],"operation":"delete"})").status,
      404u);
  EXPECT_EQ(call("GET", "/accounts/root/emails/E1").status, 200u);
}

TEST_F(ServiceTest, WhitelistAddAndRemoveShowInTheList) {
  EXPECT_EQ(ok("GET", "/whitelist/sender"),
            R"({"success":true,"emails":["s@x.example"],"domains":["x.example"]})");
  // The seed has no recipient list. That is an empty whitelist, not an unknown one, unlike a name
  // such as "everyone".
  EXPECT_EQ(ok("GET", "/whitelist/recipient"), R"({"success":true,"emails":[],"domains":[]})");

  ok("POST", "/whitelist/sender/add",
     R"([{"type":"email","value":"new@y.example"},{"type":"domain","value":"y.example"},)"
     R"({"type":"email","value":"S@X.example"}])");
  EXPECT_EQ(ok("GET", "/whitelist/sender"),
            R"({"success":true,"emails":["s@x.example","new@y.example"],)"
            R"("domains":["x.example","y.example"]})");

  ok("POST", "/whitelist/sender/remove",
     R"([{"type":"email","value":"S@x.example"},{"type":"domain","value":"absent.example"}])");
  EXPECT_EQ(ok("GET", "/whitelist/sender"),
            R"({"success":true,"emails":["new@y.example"],"domains":["x.example","y.example"]})");

  // This list takes email entries but refuses domains, so its domains stay empty.
  ok("POST", "/whitelist/authuser/add", R"([{"type":"email","value":"u@z.example"}])");
  EXPECT_EQ(ok("GET", "/whitelist/authuser"),
            R"({"success":true,"emails":["u@z.example"],"domains":[]})");
  // An empty array is a valid request that changes nothing.
  ok("POST", "/whitelist/authuser/remove", "[]");
}

TEST_F(ServiceTest, StatisticsFilterAndPage) {
  struct Case {
    std::string_view query;
    std::vector<std::string_view> present;
    std::vector<std::string_view> absent;
  };
  // A filter on a nested object keeps the accounts above it and drops the branches that do not
  // match: domain=alice.example still shows alice, but not her script. An empty account_name
  // filters nothing. limit and offset count accounts, so limit=1 gives alice with her whole tree
  // and offset=1 moves on to bob. An offset past the end and a limit of 0 both give no accounts,
  // not an error.
  const Case cases[] = {
      {"", {"\"alice\"", "\"bob\"", "alice.example", "/send.php"}, {}},
      {"?since=-5&limit=25&offset=0", {"\"alice\"", "\"bob\""}, {}},
      {"?account_name=bob", {"\"bob\""}, {"\"alice\""}},
      {"?account_name=", {"\"alice\"", "\"bob\""}, {}},
      {"?domain=alice.example", {"\"alice\"", "alice.example"}, {"\"bob\"", "/send.php"}},
      {"?sender_email=a%40alice.example", {"a@alice.example"}, {"\"bob\"", "/send.php"}},
      {"?sender_email=nobody%40alice.example", {}, {"\"alice\"", "\"bob\""}},
      {"?script_name=%2Fsend.php", {"/send.php"}, {"alice.example", "\"bob\""}},
      {"?limit=1", {"\"alice\""}, {"\"bob\""}},
      {"?limit=1&offset=1", {"\"bob\""}, {"\"alice\""}},
      {"?offset=9", {}, {"\"alice\"", "\"bob\""}},
      {"?limit=0", {}, {"\"alice\"", "\"bob\""}},
      {"?order_by=name&limit=1", {"\"alice\""}, {"\"bob\""}},
  };
  for (const auto& c : cases) {
    std::string body = ok("GET", "/so/stats" + std::string(c.query));
    for (auto text : c.present) EXPECT_THAT(body, HasSubstr(text)) << c.query;
    for (auto text : c.absent) EXPECT_THAT(body, Not(HasSubstr(text))) << c.query;
  }
  // The substring checks above would also pass on an answer such as null, so this one asks for the
  // exact empty array.
  EXPECT_EQ(ok("GET", "/so/stats?offset=9"), "[]");
  // Owner ids left out of the seed are filled in from the tree.
  EXPECT_THAT(ok("GET", "/so/stats?sender_email=a%40alice.example"),
              HasSubstr(R"({"account_id":"1","domain_id":"2","exclusion":false,"id":"3",)"
                        R"("limit":7,"messages":3,"name":"a@alice.example")"));
}

TEST_F(ServiceTest, SenderObjectLimitsAndDefaults) {
  // Object 3 has 3 messages under a limit of 7. Lowering the limit to 2 puts it over, since 3 > 2,
  // and the next answer must show it as rate limited without a new message being counted.
  EXPECT_EQ(ok("PUT", "/so/3/sender_email/limit", R"({"limit":2})"), R"({"limit":2})");
  EXPECT_THAT(ok("GET", "/so/stats?sender_email=a%40alice.example"),
              HasSubstr(R"("limit":2,"messages":3,"name":"a@alice.example","quarantined":0,)"
                        R"("rateLimited":true)"));

  // New defaults reach the objects that follow them, not those with a limit of their own.
  std::string defaults = R"({"account":20,"domain":6,"limit_mode":2,"script":1,"sender_email":9})";
  // Objects 1, 2 and 4 start at the defaults of their kinds, 10, 5 and 0, and move to 20, 6 and 1.
  // Object 3 was given its own limit of 2 above, so the new sender_email default of 9 does not
  // reach it yet.
  EXPECT_EQ(ok("POST", "/so/limits/defaults", defaults), defaults);
  EXPECT_EQ(ok("GET", "/so/limits/defaults"), defaults);
  std::string stats = ok("GET", "/so/stats");
  EXPECT_THAT(stats, HasSubstr(R"("id":"1","limit":20,)"));
  EXPECT_THAT(stats, HasSubstr(R"("id":"2","limit":6,)"));
  EXPECT_THAT(stats, HasSubstr(R"("id":"3","limit":2,)"));
  EXPECT_THAT(stats, HasSubstr(R"("id":"4","limit":1,)"));

  // -1 hands the object back to its kind's default.
  EXPECT_EQ(ok("PUT", "/so/3/sender_email/limit", R"({"limit":-1})"), R"({"limit":9})");
  // Sending -1 again gives the same answer: the reply carries the default now in force, never the
  // -1 that was sent.
  EXPECT_EQ(call("PUT", "/so/3/sender_email/limit", R"({"limit":-1})").body, R"({"limit":9})");
}

TEST_F(ServiceTest, SenderObjectWhitelistLiftsTheRateLimit) {
  // At the seed's limit of 7 the object would not be rate limited anyway. With a limit of 1 and 3
  // messages it is, so the false seen below can only come from the whitelist.
  ok("PUT", "/so/3/sender_email/limit", R"({"limit":1})");
  // A body without whitelisted means true. The name "x" in it is ignored: the path picks the
  // object, and the answer gives its stored name.
  EXPECT_EQ(ok("PUT", "/so/3/sender_email/whitelist", R"({"name":"x"})"),
            R"({"name":"a@alice.example","whitelisted":true})");
  EXPECT_THAT(ok("GET", "/so/stats"), HasSubstr(R"("rateLimited":false,"whitelisted":true)"));
  // Only an explicit false takes the object off the whitelist again.
  EXPECT_EQ(ok("PUT", "/so/3/sender_email/whitelist", R"({"name":"x","whitelisted":false})"),
            R"({"name":"a@alice.example","whitelisted":false})");
}

TEST_F(ServiceTest, RateCountsAMessageAgainstItsSenderObjects) {
  // The seed's limit_mode is 1, which counts messages, so 4 recipients add 1 and each count goes
  // from 3 to 4, not to 7. The body names no domain, yet object 2 is counted as well: its domain
  // comes from the address in mail_from.
  EXPECT_EQ(ok("POST", "/rate",
               R"({"account_name":"alice","mail_from":"a@alice.example","rcpt_count":4})"),
            R"({"rateLimited":false})");
  std::string stats = ok("GET", "/so/stats?account_name=alice");
  EXPECT_THAT(stats, HasSubstr(R"("id":"1","limit":10,"messages":4,)"));
  EXPECT_THAT(stats, HasSubstr(R"("id":"2","limit":5,"messages":4,)"));
  EXPECT_THAT(stats, HasSubstr(R"("id":"3","limit":7,"messages":4,)"));

  // Objects seen for the first time are added with the next free id.
  ok("POST", "/rate",
     R"({"account_name":"dave","domain_name":"dave.example","script_name":"/x.php","rcpt_count":1})");
  // The highest id in the seed is 5, so dave gets 6 and the first object under him gets 7. Ids
  // come from one sequence shared by all kinds, and new objects carry the id of their owner and
  // the default limit of their kind.
  stats = ok("GET", "/so/stats?account_name=dave");
  EXPECT_THAT(stats, HasSubstr(R"("id":"6","limit":10,"messages":1,"name":"dave")"));
  EXPECT_THAT(stats, HasSubstr(R"("account_id":"6","exclusion":false,"id":"7")"));

  // Counting by recipients, over the limit.
  ok("POST", "/so/limits/defaults",
     R"({"account":10,"domain":5,"limit_mode":2,"script":0,"sender_email":0})");
  // With limit_mode 2 the recipients count: bob goes from 0 to 11, which is over his limit of 10.
  EXPECT_EQ(ok("POST", "/rate", R"({"account_name":"bob","rcpt_count":11})"),
            R"({"rateLimited":true})");
}

// The largest count, counted twice, stays the largest and still orders first.
TEST_F(ServiceTest, RateCountsStopAtTheLargestNumber) {
  // Under limit_mode 1 each request would add just 1, and the large rcpt_count would never reach
  // the counters.
  ok("POST", "/so/limits/defaults",
     R"({"account":10,"domain":5,"limit_mode":2,"script":0,"sender_email":0})");
  // 9223372036854775807 is the largest signed 64-bit number. The first pass brings the counters of
  // bob and his domain there from 0, and the second would overflow them, so the sum has to stop at
  // that value.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(
        ok("POST", "/rate",
           R"({"account_name":"bob","domain_name":"bob.example","rcpt_count":9223372036854775807})"),
        R"({"rateLimited":true})");
  }
  const std::string stats = ok("GET", "/so/stats?order_by=messages");
  // Ordering by messages puts the largest count first. bob has id 5, which shows here as the
  // account_id of his domain, and he comes before alice with her 3 messages. A count that had
  // wrapped to a negative number would put him last.
  EXPECT_THAT(stats, testing::StartsWith(R"([{"domains":[{"account_id":"5")"));
  EXPECT_THAT(stats, HasSubstr(R"("messages":9223372036854775807,"name":"bob.example")"));
  EXPECT_THAT(stats, HasSubstr(R"("messages":9223372036854775807,"name":"bob")"));
  EXPECT_THAT(stats, Not(HasSubstr(R"("messages":-)")));
}

struct BadSeed {
  std::string_view seed;
  std::string_view text;
};

TEST(SandboxSeed, NamesWhatIsWrong) {
  // Positions in the JSON text count from 1: in the second seed the extra comma is the 18th
  // character of the third line. Indexes in a list count from 0, so a duplicate in the second
  // entry is reported as [1]. A misspelt section such as "acounts" is an error, as it would
  // otherwise be lost without notice. An owner id may be left out, but if given it must match:
  // script 2 sits under account 1 and claims 9.
  const BadSeed cases[] = {
      {"", "line 1, column 1: incomplete JSON"},
      {"{\n  \"accounts\": [\n    {\"name\": \"a\",, }]}", "line 3, column 18: syntax error"},
      {"[]", "a seed is one JSON object"},
      {R"({"accounts": [], "acounts": []})", "unknown top-level key \"acounts\""},
      {R"({"accounts":[{"name":""}]})", "accounts[0]: empty name"},
      {R"({"accounts":[{"name":"a","state":"active"},{"name":"a","state":"active"}]})",
       "accounts[1]: duplicate name a"},
      {R"({"accounts":[{"name":"a","state":"gone"}]})", "accounts[0]: state must be"},
      {R"({"emails":[{"sender":"x"}]})", "emails[0]: no email_id"},
      {R"({"emails":[{"email_id":"x","account_name":"a"},{"email_id":"x","account_name":"a"}]})",
       "emails[1]: duplicate email_id x"},
      {R"({"emails":[{"email_id":"x"}]})", "emails[0]: no account_name"},
      {R"({"whitelists":{"recipient":{"emails":["nope"]}}})",
       "whitelists.recipient: invalid email"},
      {R"({"whitelists":{"authuser":{"domains":["a.example"]}}})", "only email entries"},
      {R"({"stats":[{"id":"1"},{"id":"1"}]})", "duplicate account id 1"},
      {R"({"stats":[{"name":"a"}]})", "kind account has no id"},
      {R"({"stats":[{"id":"1","scripts":[{"id":"2","account_id":"9"}]}]})",
       "account_id of 2 is not its owner's id"},
      {R"({"limits_defaults":{"limit_mode":0}})", "limit_mode must be 1 or 2"},
      {R"({"limits_defaults":{"script":-1}})", "limits_defaults: default limits must be 0"},
  };
  for (const auto& c : cases) {
    auto state = loadState(c.seed);
    // Stops at the first seed that loads by mistake, because the next line reads the error, which
    // exists only after a failure.
    ASSERT_FALSE(state) << c.seed;
    EXPECT_THAT(state.error().text, HasSubstr(c.text)) << c.seed;
  }
}

TEST(SandboxSeed, SectionsMayBeLeftOut) {
  // With no limits_defaults section the limits are 0, meaning none, and limit_mode is 1, since 0
  // is not a valid mode.
  auto state = loadState("{}");
  ASSERT_TRUE(state) << state.error().text;
  // The state is moved into the service, so it must not be read after this line.
  Service service(std::move(*state));
  EXPECT_EQ(service.handle(Call{"GET", "/quarantine/api/v1/so/limits/defaults", ""}).body,
            R"({"account":0,"domain":0,"limit_mode":1,"script":0,"sender_email":0})");
  EXPECT_EQ(service.handle(Call{"GET", "/quarantine/api/v1/accounts", ""}).body,
            R"({"items":[],"max_count":0})");
}

TEST(SandboxSeed, TheSampleDataLoads) {
  State state = sampleState();
  // Lower bounds, not exact counts, so the sample data can grow without a change here.
  EXPECT_GE(state.data.Accounts.size(), 3u);
  EXPECT_GE(state.data.Emails.size(), 24u);
  EXPECT_FALSE(state.data.Stats.empty());
  for (const auto& email : state.data.Emails) {
    // The header is optional and may be null, and the checks below read through it, so the test
    // has to stop here if it is not set.
    ASSERT_TRUE(email.Header);
    EXPECT_TRUE(email.Header->XHalvaneFilterAction) << email.EmailItems->EmailID;
    EXPECT_TRUE(email.Header->XHalvaneFilterScore) << email.EmailItems->EmailID;
  }
}

}  // namespace
}  // namespace hv::sandbox
