/*
 * Checks the JSON form of the record types in both directions. The writing tests compare compact
 * output byte for byte, which fixes key names, key order and when an optional field is left out.
 * The reading tests decode into freshly constructed records and look at single fields, so they
 * also show what a missing key, a null or an unknown key leaves behind. Decoding is strict about
 * types and ranges, and one wrong value deep in a tree fails the whole read.
 */
#include "activity_monitor/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/write.hpp"

namespace hv::activity_monitor {
namespace {

TEST(RecordWriting, CompactInDeclaredOrder) {
  EXPECT_EQ(json::compact(SOLimit{100}), R"({"limit":100})");
  EXPECT_EQ(json::compact(SOLimit{-1}), R"({"limit":-1})");
  // A plain field is written even when it is zero, as sender_email shows; only unset optionals are
  // skipped.
  EXPECT_EQ(json::compact(LimitsDefault{10, 20, LimitsDefaultLimitMode{1}, 5, 0}),
            R"({"account":10,"domain":20,"limit_mode":1,"script":5,"sender_email":0})");
  // An unset optional drops its key, while false keeps it, so the reader can tell "not given" from
  // "given as false".
  EXPECT_EQ(json::compact(SOWhitelisted{"a", std::nullopt}), R"({"name":"a"})");
  EXPECT_EQ(json::compact(SOWhitelisted{"a", false}), R"({"name":"a","whitelisted":false})");
}

TEST(RecordWriting, RateRequestWritesOptionalFieldsOnlyWhenPresent) {
  RateSOReq req;
  req.AccountName = "bob";
  req.RcptCount = 2;
  EXPECT_EQ(json::compact(req), R"({"account_name":"bob","rcpt_count":2})");

  // An empty string and false still count as present: what decides is whether the field was set,
  // not what it holds.
  req.AuthName = "";
  req.Forwarded = false;
  req.ScriptName = "x";
  EXPECT_EQ(json::compact(req),
            R"({"account_name":"bob","auth_name":"","forwarded":false,"rcpt_count":2,)"
            R"("script_name":"x"})");

  req.DomainName = "d";
  req.MailFrom = "m";
  EXPECT_EQ(json::compact(req),
            R"({"account_name":"bob","auth_name":"","domain_name":"d","forwarded":false,)"
            R"("mail_from":"m","rcpt_count":2,"script_name":"x"})");
}

TEST(RecordWriting, TextIsSafeToEmbedInHtml) {
  EXPECT_EQ(json::compact(SOWhitelisted{"<a&b>\"\\", true}),
            R"({"name":"\u003ca\u0026b\u003e\"\\","whitelisted":true})");
}

// The tree is only read, but its tables also fix the key order should it ever be written.
TEST(RecordWriting, StatisticsTreeKeysInDeclaredOrder) {
  AccountSO account;
  // One child at each level is enough to have every record type of the tree written once.
  account.Domains.emplace_back().SenderEmails.emplace_back();
  account.Scripts.emplace_back();
  // These keys stand in the same order in the account, domain, sender address and script records,
  // so each expected string only adds what comes before and after them.
  const std::string common =
      R"("exclusion":false,"id":"","limit":0,"messages":0,"name":"","quarantined":0,)"
      R"("rateLimited":false)";
  const std::string email =
      R"({"account_id":"","domain_id":"",)" + common + R"(,"whitelisted":false})";
  const std::string domain = R"({"account_id":"",)" + common + R"(,"sender_emails":[)" + email +
                             R"(],"whitelisted":false})";
  const std::string script = R"({"account_id":"",)" + common + R"(,"whitelisted":false})";
  EXPECT_EQ(json::compact(account), R"({"domains":[)" + domain + "]," + common + R"(,"scripts":[)" +
                                        script + R"(],"whitelisted":false})");
}

TEST(RecordReading, LimitsDefaultStartsFromZeroValues) {
  LimitsDefault d;
  // limit_mode is left out on purpose: it must keep its zero value without making the read fail.
  ASSERT_TRUE(json::readWhole(R"({"account":7,"domain":-2,"script":3,"sender_email":4})", d));
  EXPECT_EQ(d.Account, 7);
  EXPECT_EQ(d.Domain, -2);
  EXPECT_EQ(d.LimitMode, LimitsDefaultLimitMode{0});
  EXPECT_EQ(d.Script, 3);
  EXPECT_EQ(d.SenderEmail, 4);

  LimitsDefault upper;
  // Three rules in one input: keys match ignoring case, null leaves the field at its zero value,
  // and an unknown key is skipped together with its nested value.
  ASSERT_TRUE(json::readWhole(R"({"LIMIT_MODE":2,"Account":null,"unknown":[1,{}]})", upper));
  EXPECT_EQ(upper.LimitMode, LimitsDefaultLimitMode{2});
  EXPECT_EQ(upper.Account, 0);
}

// The input mixes regular and awkward spellings. "RATELIMITED" differs from the field's key only
// in case and is matched, whereas "rate_limited" has an extra underscore and is not. The second
// domain has a null list, and the second account has nothing but an id.
constexpr const char* kTree = R"([{
  "domains": [{"account_id": "1", "exclusion": true, "id": "10", "limit": 5, "messages": 6,
               "name": "example.com", "quarantined": 1, "RATELIMITED": true,
               "sender_emails": [{"account_id": "1", "domain_id": "10", "id": "100",
                                  "name": "a@example.com", "rateLimited": true,
                                  "messages": 9007199254740993}]},
              {"id": "11", "sender_emails": null}],
  "exclusion": false, "id": "1", "limit": -1, "messages": 12, "name": "acc",
  "quarantined": 2, "rate_limited": true, "scripts": [{"id": "s1", "account_id": "1",
  "whitelisted": true}], "whitelisted": true
}, {"id": "2"}])";

TEST(RecordReading, StatisticsTree) {
  std::vector<AccountSO> accounts;
  auto read = json::readWhole(kTree, accounts);
  ASSERT_TRUE(read) << read.error().text;
  ASSERT_EQ(accounts.size(), 2u);

  const auto& acc = accounts[0];
  EXPECT_EQ(acc.Id, "1");
  EXPECT_EQ(acc.Limit, -1);
  EXPECT_EQ(acc.Messages, 12);
  EXPECT_EQ(acc.Quarantined, 2);
  EXPECT_TRUE(acc.Whitelisted);
  EXPECT_FALSE(acc.RateLimited) << "the snake-case key matches no field";
  ASSERT_EQ(acc.Scripts.size(), 1u);
  EXPECT_EQ(acc.Scripts[0].Id, "s1");
  EXPECT_TRUE(acc.Scripts[0].Whitelisted);

  ASSERT_EQ(acc.Domains.size(), 2u);
  const auto& dom = acc.Domains[0];
  EXPECT_EQ(dom.AccountId, "1");
  EXPECT_TRUE(dom.Exclusion);
  EXPECT_TRUE(dom.RateLimited) << "keys match ignoring case";
  EXPECT_EQ(dom.Name, "example.com");
  ASSERT_EQ(dom.SenderEmails.size(), 1u);
  EXPECT_EQ(dom.SenderEmails[0].DomainId, "10");
  EXPECT_TRUE(dom.SenderEmails[0].RateLimited);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold. Read through floating point it would
  // come back as 9007199254740992, so this shows that integers are parsed as integers.
  EXPECT_EQ(dom.SenderEmails[0].Messages, 9007199254740993);
  EXPECT_TRUE(acc.Domains[1].SenderEmails.empty());

  EXPECT_TRUE(accounts[1].Domains.empty());
  EXPECT_TRUE(accounts[1].Scripts.empty());
  EXPECT_EQ(accounts[1].Name, "");
}

TEST(RecordReading, NullAndEmptyListsReadAsEmpty) {
  for (const char* text : {"[]", "null", " null "}) {
    std::vector<AccountSO> accounts;
    ASSERT_TRUE(json::readWhole(text, accounts)) << text;
    EXPECT_TRUE(accounts.empty()) << text;
  }
}

TEST(RecordReading, WrongTypesFailTheWholeDecode) {
  // A number must be written as an integer: 1e2 is refused although its value is a whole 100.
  // 9223372036854775808 is one more than a signed 64-bit field can hold. The last text begins with
  // a valid object but has something after it.
  for (const char* text : {R"({"account":"7"})", R"({"account":1.5})", R"({"account":1e2})",
                           R"({"account":9223372036854775808})", R"({"limit_mode":true})", R"([])",
                           R"({"account":1})"
                           " x"}) {
    LimitsDefault d;
    EXPECT_FALSE(json::readWhole(text, d)) << text;
  }
  // The bad value may sit at any depth: in the last text it is a number where a sender address
  // object belongs, three arrays down.
  for (const char* text :
       {R"([{"id":1}])", R"([{"domains":{}}])", R"([{"whitelisted":"true"}])", R"({})",
        R"([{"scripts":[{"limit":"5"}]}])", R"([{"domains":[{"sender_emails":[1]}]}])"}) {
    std::vector<AccountSO> accounts;
    EXPECT_FALSE(json::readWhole(text, accounts)) << text;
  }
}

TEST(RecordReading, SixtyFourBitBoundsAreAccepted) {
  LimitsDefault d;
  ASSERT_TRUE(
      json::readWhole(R"({"account":9223372036854775807,"domain":-9223372036854775808})", d));
  // Both ends of the range are accepted exactly; one step above the upper end is among the failing
  // inputs of the previous test.
  EXPECT_EQ(d.Account, INT64_MAX);
  EXPECT_EQ(d.Domain, INT64_MIN);
}

}  // namespace
}  // namespace hv::activity_monitor
