// The plain Activity Monitor client: one request per operation, sent and handed back unjudged.
#include "activity_monitor/client.hpp"

#include <utility>

namespace hv::activity_monitor {
namespace {

// Commands always give the socket client; a client made without one must not reach some other
// host by surprise, so it refuses to send.
class NoDoer final : public HttpRequestDoer {
 public:
  Result<ResponsePtr> Do(net::Request) override {
    return fail("no HTTP client configured for the Activity Monitor client");
  }
};

}  // namespace

Result<Client> NewClient(std::string server, const std::vector<ClientOptionFn>& options) {
  Client client;
  client.Server = std::move(server);
  for (const auto& option : options) {
    if (auto applied = option(client); !applied) return std::unexpected(applied.error());
  }
  if (!client.Server.ends_with('/')) client.Server.push_back('/');
  if (!client.Client) client.Client = std::make_shared<NoDoer>();
  return client;
}

ClientOptionFn WithHTTPClient(std::shared_ptr<HttpRequestDoer> doer) {
  return [doer = std::move(doer)](Client& client) -> Result<> {
    client.Client = doer;
    return {};
  };
}

Result<> Client::applyEditors(const ContextPtr& ctx, net::Request& request,
                              const Editors& editors) const {
  for (const auto* list : {&RequestEditors, &editors}) {
    for (const auto& editor : *list) {
      if (auto edited = editor(ctx, request); !edited) return edited;
    }
  }
  return {};
}

Result<ResponsePtr> Client::send(const ContextPtr& ctx, Result<net::Request> built,
                                 const Editors& editors) const {
  if (!built) return std::unexpected(std::move(built.error()));
  built->context = ctx;
  if (auto edited = applyEditors(ctx, *built, editors); !edited) {
    return std::unexpected(std::move(edited.error()));
  }
  if (!Client) return NoDoer().Do(std::move(*built));
  return Client->Do(std::move(*built));
}

}  // namespace hv::activity_monitor
