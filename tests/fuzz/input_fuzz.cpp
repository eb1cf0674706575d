// Arbitrary bytes as the `input` text of edit, add and delete, taken through the checks those
// commands make before anything is sent: the validity test, the kind of the first token, the full
// read into the request record, and the request body and URL built from it. The checks must agree
// with one another, and whatever passes them must give a body that is valid JSON. The one-pass
// request of edit, add and delete must be the one the records give.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/streamed_input.hpp"
#include "entity/accounts.hpp"
#include "entity/emails.hpp"
#include "entity/whitelist.hpp"
#include "fail_check.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "net/url.hpp"

namespace {

using hv::fuzz::failCheck;

namespace entity = hv::entity;
namespace json = hv::json;
namespace net = hv::net;

bool onlyWhiteSpace(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

void checkBody(const std::string& body) {
  if (!json::isValid(body)) failCheck("request body is not valid JSON", body);
}

void emailsEdit(std::string_view input, const std::string& account) {
  entity::EmailInputUpdate update;
  const bool read = json::readWhole(input, update).has_value();
  // The one-pass request must be the one of the records, and refuse what reading refuses.
  std::string streamedUrl = "u";
  const auto streamedBody = hv::cmd::streamEmailsEdit(input, streamedUrl);
  if (streamedBody && !read) failCheck("one pass took what reading refuses", input);
  if (!read) return;
  net::Query query;
  if (update.IDs) {
    for (const std::string& id : *update.IDs) query.add("ids", id);
  }
  query.add("operation", update.Operation);
  if (streamedBody &&
      (*streamedBody != json::compact(update) || streamedUrl != "u?" + query.encode())) {
    failCheck("one pass gave another request", input);
  }
  auto url = net::buildUrl({"/accounts/", net::Segment{account}, "/emails"}, query);
  const bool dotSegment = account == "." || account == "..";
  if (url.has_value() == dotSegment) failCheck("URL refused or built wrongly", account);
  if (url && url->find_first_of(" #\r\n") != std::string::npos) failCheck("raw byte in URL", *url);
  checkBody(json::compact(update));
}

void settingsEdit(std::string_view input, const std::string& account) {
  entity::AccountItems settings;
  settings.Name = account;
  if (!json::readWhole(input, settings)) return;
  checkBody(json::compact(settings));
}

void whitelistChange(std::string_view input) {
  std::vector<std::optional<entity::WhitelistInput>> entries;
  auto read = json::readWhole(input, entries);
  const auto streamed = hv::cmd::streamWhitelistEntries(input);
  if (streamed && !read) failCheck("one pass took what reading refuses", input);
  if (!read) return;
  if (streamed) {
    bool hasDomain = false;
    for (const auto& entry : entries) hasDomain = hasDomain || (entry && entry->Type == "domain");
    if (streamed->body != json::compact(entries) || streamed->hasDomain != hasDomain) {
      failCheck("one pass gave another body", input);
    }
  }
  auto token = json::firstToken(input);
  if (!token || (*token != json::Token::Array && *token != json::Token::Null)) {
    failCheck("a list was read from something other than an array or null", input);
  }
  checkBody(json::compact(entries));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const bool valid = json::isValid(input);
  auto token = json::firstToken(input);
  if (valid && !token) failCheck("valid input without a first token", input);
  if (!token && token.error().text == "EOF" && !onlyWhiteSpace(input)) {
    failCheck("EOF reported for input that has a token", input);
  }
  if (onlyWhiteSpace(input) && (valid || token)) failCheck("empty input accepted", input);

  // The commands run these only for valid input, but none of them may depend on that.
  entity::EmailInputUpdate probe;
  if (json::readWhole(input, probe) && !valid) failCheck("invalid input read whole", input);

  // The account name comes from another flag; a piece of the input stands in for it.
  const std::string account(input.substr(0, input.size() % 17));
  emailsEdit(input, account);
  settingsEdit(input, account);
  whitelistChange(input);
  return 0;
}
