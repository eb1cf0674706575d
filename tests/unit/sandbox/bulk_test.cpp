// Bulk changes at the size of a large quarantine: two hundred thousand ids in one email edit, as
// many entries in one whitelist change, as many emails shown one by one. Each takes one pass (or
// one lookup), so these run in moments; a change that went back to looking every id up in a list
// would not finish within the test's time limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sandbox/service.hpp"
#include "sandbox/state.hpp"

namespace hv::sandbox {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int kCount = 200'000;
constexpr std::string_view kBase = "/quarantine/api/v1";

std::string emailId(int i) {
  return "ID" + std::to_string(i);
}

// kCount emails of 10 bytes each, spread over the accounts a0 to a9 in turn; a0 and a1 have
// settings.
State largeQuarantine() {
  std::string seed =
      R"({"accounts": [)"
      R"({"name": "a0", "limit_bytes": 0, "used_bytes": 200000, "state": "active"},)"
      R"({"name": "a1", "limit_bytes": 0, "used_bytes": 200000, "state": "active"}],)"
      R"("emails": [)";
  for (int i = 0; i < kCount; ++i) {
    if (i) seed += ',';
    seed += R"({"email_id": ")" + emailId(i) + R"(", "size_bytes": 10, "account_name": "a)" +
            std::to_string(i % 10) + R"("})";
  }
  seed += "]}";
  auto state = loadState(seed);
  EXPECT_TRUE(state) << state.error().text;
  return state ? std::move(*state) : State{};
}

Reply call(Service& service, std::string_view method, std::string_view path,
           std::string_view body) {
  const std::string target = std::string(kBase) + std::string(path);
  return service.handle(Call{method, target, body});
}

// The ids from..to (exclusive) as a JSON list, each once, then those of `again` once more.
std::string idList(int from, int to, std::initializer_list<int> again = {}) {
  std::string list = "[";
  for (int i = from; i < to; ++i) list += (i == from ? "\"" : ",\"") + emailId(i) + "\"";
  for (int i : again) list += ",\"" + emailId(i) + "\"";
  return list + "]";
}

TEST(SandboxBulk, AnEditOfAllButOneEmailLeavesThatOne) {
  Service service(largeQuarantine());
  // Ids given twice, in the query and in the body, count once.
  const std::string body =
      R"({"operation": "release", "ids": )" + idList(1, kCount, {5, kCount - 1}) + "}";
  Reply reply = call(service, "PUT", "/accounts/root/emails?ids=ID7&ids=ID7", body);
  ASSERT_EQ(reply.status, 200u) << reply.body.substr(0, 200);
  EXPECT_THAT(reply.body,
              StartsWith(R"({"ids":["ID7","ID1","ID2","ID3","ID4","ID5","ID6","ID8",)"));
  EXPECT_EQ(reply.body.find("\"ID5\"", reply.body.find("\"ID5\"") + 1), std::string::npos)
      << "an id answered twice";

  const auto& emails = service.state().data.Emails;
  ASSERT_EQ(emails.size(), 1u);
  EXPECT_EQ(std::string_view(emails[0].EmailItems->EmailID), "ID0");
  // a0 keeps its one email's 10 bytes; a1 lost all its 20,000.
  const auto& accounts = service.state().data.Accounts;
  EXPECT_EQ(accounts[0].UsedBytes, 10u);
  EXPECT_EQ(accounts[1].UsedBytes, 0u);
}

TEST(SandboxBulk, AnEditWithUnknownOrForeignIdsChangesNothing) {
  Service service(largeQuarantine());
  // The first id, in the order given, that names no email of the account is the one reported.
  std::string body = R"({"operation": "delete", "ids": )" + idList(0, kCount) + "}";
  body.insert(body.size() - 2, R"(,"nope","ID-1")");
  Reply unknown = call(service, "PUT", "/accounts/root/emails", body);
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, "no such email: nope");

  // Through the path of account a3, the first id of another account is ID0.
  Reply foreign = call(service, "PUT", "/accounts/a3/emails",
                       R"({"operation": "delete", "ids": )" + idList(3, kCount, {3}) + "}");
  EXPECT_EQ(foreign.status, 404u);
  EXPECT_EQ(foreign.body, "no such email: ID4");
  EXPECT_EQ(service.state().data.Emails.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(service.state().data.Accounts[0].UsedBytes, 200'000u);
}

TEST(SandboxBulk, EveryEmailIsShownByItsIdAlsoAfterAnEdit) {
  Service service(largeQuarantine());
  for (int i = 0; i < kCount; ++i) {
    Reply shown = call(service, "GET", "/accounts/root/emails/" + emailId(i), "");
    ASSERT_EQ(shown.status, 200u) << emailId(i);
    ASSERT_THAT(shown.body, StartsWith(R"({"email_id":")" + emailId(i) + "\""));
  }
  // The edit moves the emails that stay: each is still found where it now is.
  ASSERT_EQ(call(service, "PUT", "/accounts/root/emails",
                 R"({"operation": "delete", "ids": )" + idList(0, kCount / 2) + "}")
                .status,
            200u);
  for (int i = 0; i < kCount; ++i) {
    Reply shown =
        call(service, "GET", "/accounts/a" + std::to_string(i % 10) + "/emails/" + emailId(i), "");
    if (i < kCount / 2) {
      ASSERT_EQ(shown.status, 404u) << emailId(i);
    } else {
      ASSERT_THAT(shown.body, StartsWith(R"({"email_id":")" + emailId(i) + "\""));
    }
  }
}

std::string entries(std::string_view type, int count, std::string_view (*form)(int, std::string&)) {
  std::string list = "[";
  std::string value;
  for (int i = 0; i < count; ++i) {
    if (i) list += ',';
    list +=
        R"({"type":")" + std::string(type) + R"(","value":")" + std::string(form(i, value)) + "\"}";
  }
  return list + "]";
}

std::string_view lowerAddress(int i, std::string& value) {
  return value = "u" + std::to_string(i) + "@x.example";
}

std::string_view upperAddress(int i, std::string& value) {
  return value = "U" + std::to_string(i) + "@X.EXAMPLE";
}

std::string_view domain(int i, std::string& value) {
  return value = "d" + std::to_string(i) + ".example";
}

TEST(SandboxBulk, WhitelistChangesOfManyEntriesCompareWithoutCase) {
  Service service(State{});
  const std::string lower = entries("email", kCount, lowerAddress);
  ASSERT_EQ(call(service, "POST", "/whitelist/sender/add", lower).status, 200u);
  // The same addresses in capitals are there already; domains are a list of their own.
  ASSERT_EQ(
      call(service, "POST", "/whitelist/sender/add", entries("email", kCount, upperAddress)).status,
      200u);
  ASSERT_EQ(
      call(service, "POST", "/whitelist/sender/add", entries("domain", kCount, domain)).status,
      200u);
  const auto& sender = service.state().data.Whitelists.Sender;
  ASSERT_EQ(sender.Emails.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(sender.Emails.front(), "u0@x.example");
  EXPECT_EQ(sender.Emails.back(), "u199999@x.example");
  ASSERT_EQ(sender.Domains.size(), static_cast<std::size_t>(kCount));

  // Removing in capitals takes the addresses off and leaves the domains.
  ASSERT_EQ(
      call(service, "POST", "/whitelist/sender/remove", entries("email", kCount, upperAddress))
          .status,
      200u);
  EXPECT_TRUE(sender.Emails.empty());
  EXPECT_EQ(sender.Domains.size(), static_cast<std::size_t>(kCount));
  // An entry of one type does not remove the same text of the other.
  ASSERT_EQ(
      call(service, "POST", "/whitelist/sender/remove",
           R"([{"type":"email","value":"d0.example"},{"type":"domain","value":"D1.Example"}])")
          .status,
      200u);
  EXPECT_EQ(sender.Domains.size(), static_cast<std::size_t>(kCount - 1));
  EXPECT_EQ(sender.Domains.front(), "d0.example");
  EXPECT_THAT(call(service, "GET", "/whitelist/sender", "").body,
              HasSubstr(R"("domains":["d0.example","d2.example",)"));
}

}  // namespace
}  // namespace hv::sandbox
