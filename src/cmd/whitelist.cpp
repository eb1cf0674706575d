#include "cmd/whitelist.hpp"

#include <optional>
#include <vector>

#include "cmd/answer.hpp"
#include "entity/whitelist.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "render/layouts.hpp"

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

Result<> addSendersRecipients(cli::Command& cmd, std::string_view input, const std::string& url) {
  std::vector<std::optional<entity::WhitelistInput>> entries;
  if (auto read = json::readWhole(input, entries); !read) {
    return failWrap("whitelist senders senders or recipients add unmarshal input: ", read.error());
  }
  auto answer =
      sendForAnswer(cmd, makeRequest("POST", url, runContext(cmd), json::compact(entries)),
                    "whitelist senders or recipients add request send: ");
  if (!answer) return std::unexpected(answer.error());
  net::Response& response = **answer;
  // The body is read whatever the status: a refusal quotes it.
  auto body = response.readAll();
  if (!body)
    return failWrap("whitelist senders or recipients add read response body ", body.error());
  if (response.statusCode() != 200) {
    return fail("something went wrong: " + response.status() + " " + *body);
  }
  return cmd.out().write("OK\n");
}

}  // namespace hv::cmd
