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

Result<ResponsePtr> Client::GetSoLimitsDefaults(const ContextPtr& ctx,
                                                const Editors& editors) const {
  return send(ctx, NewGetSoLimitsDefaultsRequest(Server), editors);
}

Result<ResponsePtr> Client::GetSoStats(const ContextPtr& ctx, const GetSoStatsParams& params,
                                       const Editors& editors) const {
  return send(ctx, NewGetSoStatsRequest(Server, params), editors);
}

Result<ResponsePtr> Client::PostRate(const ContextPtr& ctx, const RateSOReq& body,
                                     const Editors& editors) const {
  return send(ctx, NewPostRateRequest(Server, body), editors);
}

Result<ResponsePtr> Client::PostRateWithBody(const ContextPtr& ctx, std::string_view contentType,
                                             std::string body, const Editors& editors) const {
  return send(ctx, NewPostRateRequestWithBody(Server, contentType, std::move(body)), editors);
}

Result<ResponsePtr> Client::PostSoLimitsDefaults(const ContextPtr& ctx, const LimitsDefault& body,
                                                 const Editors& editors) const {
  return send(ctx, NewPostSoLimitsDefaultsRequest(Server, body), editors);
}

Result<ResponsePtr> Client::PostSoLimitsDefaultsWithBody(const ContextPtr& ctx,
                                                         std::string_view contentType,
                                                         std::string body,
                                                         const Editors& editors) const {
  return send(ctx, NewPostSoLimitsDefaultsRequestWithBody(Server, contentType, std::move(body)),
              editors);
}

Result<ResponsePtr> Client::PutSoIdSenderObjectTypeLimit(const ContextPtr& ctx, std::string_view id,
                                                         const AnyValue& senderObjectType,
                                                         const SOLimit& body,
                                                         const Editors& editors) const {
  return send(ctx, NewPutSoIdSenderObjectTypeLimitRequest(Server, id, senderObjectType, body),
              editors);
}

Result<ResponsePtr> Client::PutSoIdSenderObjectTypeLimitWithBody(
    const ContextPtr& ctx, std::string_view id, const AnyValue& senderObjectType,
    std::string_view contentType, std::string body, const Editors& editors) const {
  return send(ctx,
              NewPutSoIdSenderObjectTypeLimitRequestWithBody(Server, id, senderObjectType,
                                                             contentType, std::move(body)),
              editors);
}

Result<ResponsePtr> Client::PutSoIdSenderObjectTypeWhitelist(const ContextPtr& ctx,
                                                             std::string_view id,
                                                             const AnyValue& senderObjectType,
                                                             const SOWhitelisted& body,
                                                             const Editors& editors) const {
  return send(ctx, NewPutSoIdSenderObjectTypeWhitelistRequest(Server, id, senderObjectType, body),
              editors);
}

Result<ResponsePtr> Client::PutSoIdSenderObjectTypeWhitelistWithBody(
    const ContextPtr& ctx, std::string_view id, const AnyValue& senderObjectType,
    std::string_view contentType, std::string body, const Editors& editors) const {
  return send(ctx,
              NewPutSoIdSenderObjectTypeWhitelistRequestWithBody(Server, id, senderObjectType,
                                                                 contentType, std::move(body)),
              editors);
}

}  // namespace hv::activity_monitor
