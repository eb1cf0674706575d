#include "cmd/whitelist.hpp"

#include <optional>
#include <vector>

#include "cmd/answer.hpp"
#include "cmd/streamed_input.hpp"
#include "entity/whitelist.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "render/layouts.hpp"
#include "util/out_of_memory.hpp"

namespace hv::cmd {

std::string_view whitelistKind(Group group) {
  switch (group) {
    case Group::kWlSenders:
      return "sender";
    case Group::kWlRecipients:
      return "recipient";
    case Group::kWlAuthusers:
      return "authuser";
    default:
      return {};
  }
}

Result<> listSendersRecipients(cli::Command& cmd, const std::string& url) {
  // The kind word names the list in messages; it is the last piece of the path.
  const std::string kind = url.substr(url.rfind('/') + 1);
  const std::string prefix = "whitelist " + kind + " list ";

  auto answer =
      sendExpectingOk(cmd, makeRequest("GET", url, runContext(cmd)), prefix + "request send: ");
  if (!answer) return std::unexpected(answer.error());

  entity::WhitelistRecipients whitelist;
  if (auto decoded = decodeBody(**answer, whitelist); !decoded) {
    return failWrap(prefix + "response body decode: ", decoded.error());
  }
  return printRecord(cmd.out(), whitelist, flagValues().json,
                     render::renderWhitelistSendersRecipients,
                     prefix + "encode json request: ", prefix + "template execute: ");
}

Result<> jsonType(std::string_view input) {
  auto token = json::firstToken(input);
  if (!token) return std::unexpected(token.error());
  if (*token != json::Token::Array) return fail("input does not represent a JSON array");
  return {};
}

namespace {

using Entries = std::vector<std::optional<entity::WhitelistInput>>;

constexpr std::string_view kUnmarshalFailure =
    "whitelist senders senders or recipients add unmarshal input: ";

// Authenticated users are people, never whole domains.
Result<> refuseDomains(std::string_view input) {
  Entries entries;
  auto read = orOutOfMemory([&] { return json::readWhole(input, entries); });
  if (!read) return failWrap("whitelist senders add unmarshal input: ", read.error());
  for (const auto& entry : entries) {
    if (entry && entry->Type == "domain") {
      return fail("only the 'email' type allowed in the request");
    }
  }
  return {};
}

// The body of the usual reading: the input read into the records, which are written out again.
Result<std::string> readEntries(std::string_view input, bool emailsOnly) {
  if (emailsOnly) {
    if (auto allowed = refuseDomains(input); !allowed) return std::unexpected(allowed.error());
  }
  Entries entries;
  auto read = orOutOfMemory([&] { return json::readWhole(input, entries); });
  if (!read) return failWrap(kUnmarshalFailure, read.error());
  auto body = orOutOfMemory([&]() -> Result<std::string> { return json::compact(entries); });
  if (!body) return failWrap(kUnmarshalFailure, body.error());
  return body;
}

Result<std::string> entriesBody(std::string_view input, bool emailsOnly) {
  auto streamed = orOutOfMemory(
      [&]() -> Result<std::optional<WhitelistBody>> { return streamWhitelistEntries(input); });
  if (!streamed) return failWrap(kUnmarshalFailure, streamed.error());
  if (!*streamed) return readEntries(input, emailsOnly);
  if (emailsOnly && (*streamed)->hasDomain) {
    return fail("only the 'email' type allowed in the request");
  }
  return std::move((*streamed)->body);
}

}  // namespace

Result<> addSendersRecipients(cli::Command& cmd, std::string input, const std::string& url,
                              bool emailsOnly) {
  auto body = entriesBody(input, emailsOnly);
  if (!body) return std::unexpected(body.error());
  std::string().swap(input);

  auto answer = sendForAnswer(cmd, makeRequest("POST", url, runContext(cmd), std::move(*body)),
                              "whitelist senders or recipients add request send: ");
  if (!answer) return std::unexpected(answer.error());
  net::Response& response = **answer;
  // The body is read whatever the status: a refusal quotes it.
  auto answerBody = response.readAll();
  if (!answerBody) {
    return failWrap("whitelist senders or recipients add read response body ", answerBody.error());
  }
  if (response.statusCode() != 200) {
    return fail("something went wrong: " + response.status() + " " + *answerBody);
  }
  return cmd.out().write("OK\n");
}

}  // namespace hv::cmd
