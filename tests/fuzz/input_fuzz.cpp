// Arbitrary bytes as the `input` text of edit, add and delete, taken through the checks those
// commands make before anything is sent: the validity test, the kind of the first token, the full
// read into the request record, and the request body and URL built from it. The checks must agree
// with one another, and whatever passes them must give a body that is valid JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cmd/edit.hpp"
#include "cmd/whitelist.hpp"
#include "entity/accounts.hpp"
#include "entity/emails.hpp"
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
  std::string text(input);
  std::string query;
  auto body = hv::cmd::emailsEditRequest(text, &query);
  if (body && !text.empty()) failCheck("input kept after reading", input);
  if (!body) return;
  auto url = net::buildUrl({"/accounts/", net::Segment{account}, "/emails"});
  const bool dotSegment = account == "." || account == "..";
  if (url.has_value() == dotSegment) failCheck("URL refused or built wrongly", account);
  if (url && (*url + query).find_first_of(" #\r\n") != std::string::npos) {
    failCheck("raw byte in URL", *url + query);
  }
  checkBody(*body);
}

void settingsEdit(std::string_view input, const std::string& account) {
  entity::AccountItems settings;
  settings.Name = account;
  if (!json::readWhole(input, settings)) return;
  checkBody(json::compact(settings));
}

void whitelistChange(std::string_view input) {
  for (const bool emailsOnly : {false, true}) {
    std::string text(input);
    auto body = hv::cmd::whitelistEntriesBody(text, emailsOnly);
    if (!body) continue;
    auto token = json::firstToken(input);
    if (!token || (*token != json::Token::Array && *token != json::Token::Null)) {
      failCheck("a list was read from something other than an array or null", input);
    }
    checkBody(*body);
  }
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
