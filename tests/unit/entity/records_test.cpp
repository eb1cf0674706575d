/*
 * Checks the JSON form of the account, email and whitelist records: which keys they take, what
 * missing, null and empty values become, and how a refusal is worded. Most cases pass a text
 * through roundTrip, which reads it into a record and writes the record back as compact JSON, so
 * one comparison covers field values, key names and output order. The cases that look at single
 * fields call readWhole on a record of their own instead and test its members.
 */
#include <gtest/gtest.h>

#include <string>

#include "entity/accounts.hpp"
#include "entity/emails.hpp"
#include "entity/whitelist.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace {

using namespace hv::entity;

// Reads input into a fresh T and gives back its compact form.
template <class T>
std::string roundTrip(std::string_view input, T record = {}) {
  // The record is taken by value, so a caller's pre-filled record is still unchanged for its next
  // call. A failed read comes back as text with "error: " in front, which lets the same string
  // comparison cover successes and refusals.
  auto read = hv::json::readFirst(input, record);
  if (!read) return "error: " + read.error().text;
  return hv::json::compact(record);
}

// A present empty list is written as [] and a missing one as null, so the two can be told apart
// after a round trip. A null element keeps its place in the list, while an object element gets
// zero or empty values for the keys it lacks.
TEST(Accounts, AbsentAndEmptyItemsStayDifferent) {
  EXPECT_EQ(roundTrip<Accounts>(R"({"items":[],"max_count":3})"), R"({"items":[],"max_count":3})");
  EXPECT_EQ(roundTrip<Accounts>(R"({"max_count":3})"), R"({"items":null,"max_count":3})");
  EXPECT_EQ(roundTrip<Accounts>(R"({"items":[null,{"name":"a","limit_bytes":1}]})"),
            R"({"items":[null,{"name":"a","limit_bytes":1,"used_bytes":0,"state":""}],)"
            R"("max_count":0})");
}

// Reading writes only the fields whose keys appear, so a name set beforehand stays unless the text
// brings another. A top-level null changes nothing, but any other non-object is refused; that
// error has no path because the failure is at the top.
TEST(AccountItems, PrefilledNameSurvivesMissingKeysAndNull) {
  AccountItems prefilled;
  prefilled.Name = "acc";
  EXPECT_EQ(roundTrip(R"({"state":"blocked"})", prefilled),
            R"({"name":"acc","limit_bytes":0,"used_bytes":0,"state":"blocked"})");
  EXPECT_EQ(roundTrip("null", prefilled),
            R"({"name":"acc","limit_bytes":0,"used_bytes":0,"state":""})");
  EXPECT_EQ(roundTrip(R"({"name":"other"})", prefilled),
            R"({"name":"other","limit_bytes":0,"used_bytes":0,"state":""})");
  EXPECT_EQ(roundTrip("[]", prefilled), "error: expected a JSON object, found an array");
}

// With none of the summary's keys in the input, those keys are left out of the output altogether
// rather than written with empty values.
TEST(EmailDetail, WithoutSummaryKeysHasNoSummary) {
  EXPECT_EQ(roundTrip<EmailDetail>(R"({"sender":"s","body":"b"})"),
            R"({"sender":"s","received_date":0,"header":null,"body":"b"})");
}

// The single key email_id is enough to create the summary; its other fields then appear with empty
// values, ahead of the detail's own keys.
TEST(EmailDetail, OneSummaryKeyCreatesTheSummary) {
  EXPECT_EQ(roundTrip<EmailDetail>(R"({"email_id":"e1"})"),
            R"({"email_id":"e1","size_bytes":0,"account_name":"","recipients":null,"subject":"",)"
            R"("script_header":null,"sender":"","received_date":0,"header":null,"body":""})");
}

// The input lists the top-level keys in exactly the reverse of the expected order, so the output
// order must come from the record. The one header given, To, brings out all the other header keys
// as null.
TEST(EmailDetail, AllKeysInOrder) {
  EXPECT_EQ(
      roundTrip<EmailDetail>(
          R"({"body":"b","header":{"To":["t"]},"received_date":7,"sender":"s",)"
          R"("script_header":{"raw":"r","domain":"d","path":"p"},"subject":"j",)"
          R"("recipients":["x","y"],"account_name":"a","size_bytes":5,"email_id":"e"})"),
      R"({"email_id":"e","size_bytes":5,"account_name":"a","recipients":["x","y"],"subject":"j",)"
      R"("script_header":{"raw":"r","domain":"d","path":"p"},"sender":"s","received_date":7,)"
      R"("header":{"Auto-Submitted":null,"Content-Type":null,"Content-Transfer-Encoding":null,)"
      R"("Date":null,"From":null,"Message-Id":null,"Mime-Version":null,"Received":null,)"
      R"("References":null,"Subject":null,"To":["t"],"X-Failed-Recipients":null,)"
      R"("X-Halvane-Filter-Action":null,"X-Halvane-Filter-Info":null,)"
      R"("X-Halvane-Filter-Score":null,"X-Mimeole":null,"X-Msmail-Priority":null,)"
      R"("X-Priority":null},"body":"b"})");
}

// Content_Transfer_Encoding has underscores where the real key has hyphens, so it counts as
// unknown: it is skipped without an error and its field stays absent.
TEST(EmailHeader, KeysMatchIgnoringCaseButNotSpelling) {
  EmailHeader header;
  ASSERT_TRUE(hv::json::readWhole(
      R"({"content-TYPE":["text/plain"],"Content_Transfer_Encoding":["7bit"],"MIME-VERSION":["1.0"]})",
      header));
  EXPECT_EQ(header.ContentType, std::vector<std::string>{"text/plain"});
  EXPECT_FALSE(header.ContentTransferEncoding);
  EXPECT_EQ(header.MIMEVersion, std::vector<std::string>{"1.0"});
}

// 18446744073709551615 is 2^64-1, the largest value the field holds. The first 50 characters end
// just after that number, its comma and the next quote, so the remaining fields play no part.
TEST(EmailItems, SizeBytesAcceptsOnlyUnsignedIntegers) {
  EXPECT_EQ(roundTrip<EmailItems>(R"({"size_bytes":18446744073709551615})").substr(0, 50),
            R"({"email_id":"","size_bytes":18446744073709551615,")");
  EXPECT_EQ(roundTrip<EmailItems>(R"({"size_bytes":-1})"),
            R"(error: cannot read "size_bytes": expected an unsigned integer, found -1)");
  EXPECT_EQ(roundTrip<EmailItems>(R"({"size_bytes":1.5})"),
            R"(error: cannot read "size_bytes": expected an unsigned integer, found 1.5)");
  EXPECT_EQ(roundTrip<EmailItems>(R"({"size_bytes":"1"})"),
            R"(error: cannot read "size_bytes": expected an unsigned integer, found a string)");
  // The path counts elements from zero: the empty object at index 0 reads well and the failure is
  // in the second element.
  EXPECT_EQ(roundTrip<Emails>(R"({"items":[{},{"size_bytes":-2}]})"),
            R"(error: cannot read "items[1].size_bytes": expected an unsigned integer, found -2)");
}

// Within one text a later null removes the list an earlier key gave. The second read uses the same
// record and has to create the list anew, present but without elements.
TEST(EmailItems, RecipientsNullAndEmpty) {
  EmailItems items;
  ASSERT_TRUE(hv::json::readWhole(R"({"recipients":["a"],"recipients":null})", items));
  EXPECT_FALSE(items.Recipients);
  ASSERT_TRUE(hv::json::readWhole(R"({"recipients":[]})", items));
  ASSERT_TRUE(items.Recipients);
  EXPECT_TRUE(items.Recipients->empty());
}

TEST(EmailInputUpdate, MissingIdsAreSentAsNull) {
  EXPECT_EQ(roundTrip<EmailInputUpdate>(R"({"operation":"release"})"),
            R"({"ids":null,"operation":"release"})");
  EXPECT_EQ(roundTrip<EmailInputUpdate>(R"({"ids":["1","2"],"operation":"delete"})"),
            R"({"ids":["1","2"],"operation":"delete"})");
}

// Elements keep their positions: a null stays null between or after objects, and a missing type is
// written as an empty string.
TEST(WhitelistInput, ListDropsUnknownKeysAndKeepsNullElements) {
  using List = std::vector<std::optional<WhitelistInput>>;
  EXPECT_EQ(roundTrip<List>(R"([{"type":"email","value":"a@b","x":1},{"value":"c"},null])"),
            R"([{"type":"email","value":"a@b"},{"type":"","value":"c"},null])");
  EXPECT_EQ(roundTrip<List>("[]"), "[]");
  EXPECT_EQ(roundTrip<List>("[1]"), R"(error: cannot read "[0]": expected a JSON object, found 1)");
}

// Both texts start from a fresh record, so an object without keys and a null end in the same
// output.
TEST(WhitelistRecipients, EmptyObjectAndNull) {
  EXPECT_EQ(roundTrip<WhitelistRecipients>("{}"),
            R"({"success":false,"emails":null,"domains":null})");
  EXPECT_EQ(roundTrip<WhitelistRecipients>("null"),
            R"({"success":false,"emails":null,"domains":null})");
  EXPECT_EQ(roundTrip<WhitelistRecipients>(R"({"emails":5})"),
            R"(error: cannot read "emails": expected an array of strings, found 5)");
}

}  // namespace
