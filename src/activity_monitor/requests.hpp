// Request builders of the Activity Monitor API: each turns the server's base URL and one
// operation's arguments into a ready HTTP request, not yet sent and bound to no context.
#pragma once

#include <string>
#include <string_view>

#include "activity_monitor/params.hpp"
#include "activity_monitor/records.hpp"
#include "json/write.hpp"
#include "net/http_client.hpp"
#include "util/error.hpp"

namespace hv::activity_monitor {

// WithBody forms send `body` as given, labelled with `contentType`; each typed form is its WithBody
// form with the record as compact JSON, labelled "application/json".
inline constexpr std::string_view kJsonContentType = "application/json";

Result<net::Request> NewPostRateRequestWithBody(std::string_view server,
                                                std::string_view contentType, std::string body);
inline Result<net::Request> NewPostRateRequest(std::string_view server, const RateSOReq& body) {
  return NewPostRateRequestWithBody(server, kJsonContentType, json::compact(body));
}

Result<net::Request> NewGetSoLimitsDefaultsRequest(std::string_view server);

Result<net::Request> NewPostSoLimitsDefaultsRequestWithBody(std::string_view server,
                                                            std::string_view contentType,
                                                            std::string body);
inline Result<net::Request> NewPostSoLimitsDefaultsRequest(std::string_view server,
                                                           const LimitsDefault& body) {
  return NewPostSoLimitsDefaultsRequestWithBody(server, kJsonContentType, json::compact(body));
}

Result<net::Request> NewGetSoStatsRequest(std::string_view server, const GetSoStatsParams& params);

Result<net::Request> NewPutSoIdSenderObjectTypeLimitRequestWithBody(
    std::string_view server, std::string_view id, const AnyValue& senderObjectType,
    std::string_view contentType, std::string body);
inline Result<net::Request> NewPutSoIdSenderObjectTypeLimitRequest(std::string_view server,
                                                                   std::string_view id,
                                                                   const AnyValue& senderObjectType,
                                                                   const SOLimit& body) {
  return NewPutSoIdSenderObjectTypeLimitRequestWithBody(server, id, senderObjectType,
                                                        kJsonContentType, json::compact(body));
}

Result<net::Request> NewPutSoIdSenderObjectTypeWhitelistRequestWithBody(
    std::string_view server, std::string_view id, const AnyValue& senderObjectType,
    std::string_view contentType, std::string body);
inline Result<net::Request> NewPutSoIdSenderObjectTypeWhitelistRequest(
    std::string_view server, std::string_view id, const AnyValue& senderObjectType,
    const SOWhitelisted& body) {
  return NewPutSoIdSenderObjectTypeWhitelistRequestWithBody(server, id, senderObjectType,
                                                            kJsonContentType, json::compact(body));
}

}  // namespace hv::activity_monitor
