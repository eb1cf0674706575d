// The three whitelists and the steps list, add and delete share on them.
#include "cmd/whitelist.hpp"

#include <optional>
#include <vector>

#include "cmd/answer.hpp"
#include "entity/whitelist.hpp"
#include "json/read.hpp"
#include "json/text.hpp"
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

}  // namespace

// Authenticated users (`emailsOnly`) are people, never whole domains.
Result<std::string> whitelistEntriesBody(std::string& input, bool emailsOnly) {
  json::Arena arena;  // the records' texts: no heap block for each of a million entries
  Entries entries;
  auto read = orOutOfMemory([&] { return json::readWhole(input, entries, arena); });
  if (!read) {
    return failWrap(emailsOnly ? "whitelist senders add unmarshal input: " : kUnmarshalFailure,
                    read.error());
  }
  std::string().swap(input);
  if (emailsOnly) {
    for (const auto& entry : entries) {
      if (entry && entry->Type == "domain") {
        return fail("only the 'email' type allowed in the request");
      }
    }
  }
  auto body = orOutOfMemory([&]() -> Result<std::string> {
    // Room for the usual entries, so the body is not copied while it grows.
    std::size_t plain = 2;
    for (const auto& entry : entries) {
      plain += entry ? entry->Type.size() + entry->Value.size() + 24 : 5;
    }
    std::string text;
    text.reserve(plain);
    json::appendCompact(text, entries);
    return text;
  });
  if (!body) return failWrap(kUnmarshalFailure, body.error());
  return body;
}

Result<> addSendersRecipients(cli::Command& cmd, std::string input, const std::string& url,
                              bool emailsOnly) {
  auto body = whitelistEntriesBody(input, emailsOnly);
  if (!body) return std::unexpected(body.error());
  // The answer is printed once the change is made; an output that cannot take it is known now,
  // and then nothing is changed.
  if (auto writable = cmd.out().probe(); !writable) return writable;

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
