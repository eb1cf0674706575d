// Arbitrary bytes read as each record the program reads (quarantine and Activity Monitor, alone and
// in lists), by the whole-text and the first-value reader, and what was read written back. Beyond
// "no crash", a record that was read must write JSON that reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "activity_monitor/records.hpp"
#include "entity/accounts.hpp"
#include "entity/emails.hpp"
#include "entity/whitelist.hpp"
#include "fail_check.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "render/layouts.hpp"

namespace {

using hv::fuzz::failCheck;

namespace am = hv::activity_monitor;
namespace entity = hv::entity;
namespace json = hv::json;

struct StringSink {
  std::string text;
  hv::Result<> write(std::string_view piece) {
    text.append(piece);
    return {};
  }
};

// The text layout of the record, for the records that have one.
template <class T>
void render(const T& record) {
  namespace layouts = hv::render;
  StringSink sink;
  if constexpr (std::is_same_v<T, entity::Accounts>) {
    (void)layouts::renderAccountsList(record, sink);
  } else if constexpr (std::is_same_v<T, entity::AccountItems>) {
    (void)layouts::renderAccountsItem(record, sink);
  } else if constexpr (std::is_same_v<T, entity::Emails>) {
    (void)layouts::renderEmailsList(record, sink);
  } else if constexpr (std::is_same_v<T, entity::EmailDetail>) {
    (void)layouts::renderEmailsItem(record, sink);
  } else if constexpr (std::is_same_v<T, entity::WhitelistRecipients>) {
    (void)layouts::renderWhitelistSendersRecipients(record, sink);
  }
}

// What was written is read again and written again: both writings must be identical.
template <class T>
void checkRoundTrip(const T& record) {
  const std::string compact = json::compact(record);
  T again{};
  if (auto reread = json::readWhole(compact, again); !reread) {
    failCheck("written JSON does not read back", compact + "\n" + reread.error().text);
  }
  const std::string second = json::compact(again);
  if (second != compact) failCheck("round trip changed the record", compact + "\n" + second);

  std::string indented = json::indented(record);
  T fromIndented{};
  if (!json::readWhole(indented, fromIndented) || json::compact(fromIndented) != compact) {
    failCheck("indented JSON does not read back to the same record", indented);
  }
  StringSink sink;
  if (!json::writeIndented(sink, record) || sink.text != indented) {
    failCheck("streamed indented JSON differs", sink.text);
  }
  render(record);
}

template <class T>
void readAs(std::string_view text) {
  T whole{};
  const bool wholeRead = json::readWhole(text, whole).has_value();
  if (wholeRead) checkRoundTrip(whole);

  T first{};
  const bool firstRead = json::readFirst(text, first).has_value();
  if (firstRead) checkRoundTrip(first);
  // One value and nothing after it reads the same either way.
  if (wholeRead && (!firstRead || json::compact(first) != json::compact(whole))) {
    failCheck("first-value reading differs from whole reading", text);
  }
}

// Reads a listing in two pieces, with `arena` or without one.
hv::Result<> readListingInPieces(std::string_view text, entity::Emails& emails,
                                 json::Arena* arena) {
  auto reader =
      arena != nullptr ? json::FirstValueReader(emails, *arena) : json::FirstValueReader(emails);
  const std::size_t cut = text.size() / 2;
  auto fed = reader.feed(text.substr(0, cut));
  if (fed && !*fed) fed = reader.feed(text.substr(cut));
  if (!fed) return std::unexpected(fed.error());
  if (*fed) return {};
  return reader.finish();
}

// A listing read with an arena is the record read without one: same outcome, same error text,
// same record.
void readListingInArena(std::string_view text) {
  entity::Emails plain;
  const auto plainRead = readListingInPieces(text, plain, nullptr);
  json::Arena arena;
  entity::Emails viewed;
  const auto viewedRead = readListingInPieces(text, viewed, &arena);
  if (plainRead.has_value() != viewedRead.has_value()) {
    failCheck("reading with an arena succeeds differently", text);
  }
  if (!plainRead) {
    if (plainRead.error().text != viewedRead.error().text) {
      failCheck("reading with an arena fails differently",
                plainRead.error().text + "\n" + viewedRead.error().text);
    }
  } else if (json::compact(plain) != json::compact(viewed)) {
    failCheck("reading with an arena gives another record", text);
  }
}

template <class T>
void readWithLists(std::string_view text) {
  readAs<T>(text);
  readAs<std::vector<std::optional<T>>>(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  readWithLists<entity::Accounts>(text);
  readWithLists<entity::AccountItems>(text);
  readWithLists<entity::Emails>(text);
  readListingInArena(text);
  readWithLists<entity::EmailItems>(text);
  readWithLists<entity::EmailDetail>(text);
  readAs<entity::EmailHeader>(text);
  readAs<entity::EmailScriptHeader>(text);
  readAs<entity::EmailInputUpdate>(text);
  readWithLists<entity::WhitelistInput>(text);
  readAs<entity::WhitelistRecipients>(text);

  readAs<am::LimitsDefault>(text);
  readAs<am::SOLimit>(text);
  readAs<am::SOWhitelisted>(text);
  readAs<am::RateSOReq>(text);
  readAs<am::GetSoStatsParams>(text);
  readAs<am::SenderEmailSO>(text);
  readAs<am::ScriptSO>(text);
  readAs<am::DomainSO>(text);
  readAs<std::vector<am::AccountSO>>(text);
  return 0;
}
