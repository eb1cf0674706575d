// One request exchanged with the service: sending, closing the answer, reading its body.
#include "cmd/answer.hpp"

namespace hv::cmd {

net::Request makeRequest(std::string method, std::string url, ContextPtr context,
                         std::optional<std::string> body) {
  net::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.body = std::move(body);
  request.context = std::move(context);
  return request;
}

Result<std::unique_ptr<net::Response>> send(cli::Command& cmd, net::Request request) {
  auto client = httpClient(cmd);
  // The root hook stores a client before any run action runs; without it there is no service.
  if (!client) return fail("no connection to the service was set up");
  return client->send(std::move(request));
}

Result<Answer> sendForAnswer(cli::Command& cmd, net::Request request,
                             std::string_view sendFailure) {
  auto response = send(cmd, std::move(request));
  if (!response) return failWrap(sendFailure, response.error());
  return Answer(std::move(*response));
}

Result<Answer> sendExpectingOk(cli::Command& cmd, net::Request request,
                               std::string_view sendFailure) {
  auto answer = sendForAnswer(cmd, std::move(request), sendFailure);
  if (answer && (*answer)->statusCode() != 200) {
    return fail("something went wrong: " + (*answer)->status());
  }
  return answer;
}

Result<> readFirstValue(net::Response& response, json::FirstValueReader& reader) {
  bool complete = false;
  auto read = response.readBody([&](std::string_view piece) -> Result<net::BodyWant> {
    auto fed = reader.feed(piece);
    if (!fed) return std::unexpected(fed.error());
    complete = *fed;
    return complete ? net::BodyWant::Nothing : net::BodyWant::More;
  });
  if (!read || complete) return read;
  return reader.finish();
}

void keepUntilExit(std::shared_ptr<const void> record) {
  // Trivially destructible on purpose: nothing here runs when the process exits.
  struct Kept {
    std::shared_ptr<const void>* record;
    Kept* next;
  };
  static Kept* kept = nullptr;
  kept = new Kept{new std::shared_ptr<const void>(std::move(record)), kept};
}

}  // namespace hv::cmd
