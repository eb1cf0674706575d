#include "cmd/answer.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

namespace {

// A list of many records is one large block, moved to a block twice as large whenever it fills.
// Blocks from a megabyte up are mapped on their own, so the block a list leaves behind goes back to
// the system at once instead of staying in the heap, where nothing of that size would ask for it
// again. (Left to itself the heap raises that threshold to the size of the first such block
// freed.) The records of an email listing and their texts take their large blocks from the system
// themselves (util/pages.hpp, json/text.hpp); this serves every other list.
void makeRoomForRecords() {
#ifdef __GLIBC__
  constexpr int kMapThreshold = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
#endif
}

}  // namespace

Result<> readFirstValue(net::Response& response, json::FirstValueReader& reader) {
  makeRoomForRecords();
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
