// The Activity Monitor request builders: base URL and arguments in, an unsent request out.
#include "activity_monitor/requests.hpp"

#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "activity_monitor/url.hpp"

namespace hv::activity_monitor {
namespace {

// Shared by the POST and PUT builders. The body is taken as given and is not checked against the
// content type. The context stays unset, because Client::send binds it just before the editors
// run.
Result<net::Request> bodyRequest(std::string_view method, std::string_view server,
                                 std::string_view path, std::string_view contentType,
                                 std::string body) {
  auto url = operationUrl(server, path);
  if (!url) return std::unexpected(std::move(url.error()));
  net::Request request;
  request.method = method;
  request.url = std::move(*url);
  request.body = std::move(body);
  request.headers.push_back({"Content-Type", std::string(contentType)});
  return request;
}

// Sets neither headers nor a body; leaving out the query is the same as passing an empty one.
Result<net::Request> getRequest(std::string_view server, std::string_view path,
                                std::string_view query = {}) {
  auto url = operationUrl(server, path, query);
  if (!url) return std::unexpected(std::move(url.error()));
  net::Request request;
  request.method = "GET";
  request.url = std::move(*url);
  return request;
}

// "/so/<id>/<type>/<action>" with both parameters rendered, the id first.
Result<std::string> senderObjectPath(std::string_view id, const AnyValue& senderObjectType,
                                     std::string_view action) {
  // Wrapping the id as a text value gives it the same escaping and dot check as the type. A slash
  // inside it becomes %2F and cannot add a segment: id "a/b" with type "email" and action "limit"
  // gives "/so/a%2Fb/email/limit". When both are bad, the error for the id is the one returned.
  auto renderedId = renderPathParameter(AnyValue(id));
  if (!renderedId) return renderedId;
  auto renderedType = renderPathParameter(senderObjectType);
  if (!renderedType) return renderedType;
  std::string path = "/so/";
  path.append(*renderedId).append("/").append(*renderedType).append("/").append(action);
  return path;
}

Result<net::Request> senderObjectRequest(std::string_view server, std::string_view id,
                                         const AnyValue& senderObjectType, std::string_view action,
                                         std::string_view contentType, std::string body) {
  // A parameter that cannot be rendered ends the build here, before the server URL is looked at.
  auto path = senderObjectPath(id, senderObjectType, action);
  if (!path) return std::unexpected(std::move(path.error()));
  return bodyRequest("PUT", server, *path, contentType, std::move(body));
}

// The overloads let the loop over the field table treat text and integers alike. Text is returned
// unescaped, because encodeQuery escapes it later; escaping here as well would encode it twice.
std::string queryValue(const std::string& value) {
  return value;
}
std::string queryValue(std::int64_t value) {
  return std::to_string(value);
}

// The parameters take their names from the record's field table, in its order.
std::vector<QueryParam> queryParams(const GetSoStatsParams& params) {
  std::vector<QueryParam> out;
  std::apply(
      [&](const auto&... fields) {
        // The test is on whether the optional holds something, not on the value itself: a limit of
        // 0 is sent as "0" and an empty text is sent as an empty value. A field of a new type
        // needs a matching queryValue.
        auto add = [&](const auto& field) {
          if (const auto& value = params.*(field.member)) {
            out.push_back({std::string(field.key), queryValue(*value)});
          }
        };
        (add(fields), ...);
      },
      json::kFields<GetSoStatsParams>);
  return out;
}

}  // namespace

Result<net::Request> NewPostRateRequestWithBody(std::string_view server,
                                                std::string_view contentType, std::string body) {
  return bodyRequest("POST", server, "/rate", contentType, std::move(body));
}

Result<net::Request> NewGetSoLimitsDefaultsRequest(std::string_view server) {
  return getRequest(server, "/so/limits/defaults");
}

// Uses the same path as the request that reads the defaults; only the method and the body set them
// apart.
Result<net::Request> NewPostSoLimitsDefaultsRequestWithBody(std::string_view server,
                                                            std::string_view contentType,
                                                            std::string body) {
  return bodyRequest("POST", server, "/so/limits/defaults", contentType, std::move(body));
}

// The parameters come out in table order and encodeQuery then sorts them, so since "5" with limit
// 10 gives "limit=10&since=5". The temporary query text lives until getRequest returns, which is
// long enough for the view it takes.
Result<net::Request> NewGetSoStatsRequest(std::string_view server, const GetSoStatsParams& params) {
  return getRequest(server, "/so/stats", encodeQuery(queryParams(params)));
}

// Id "42" with type "domain" is sent as a PUT to "/so/42/domain/limit" below the server's base
// URL.
Result<net::Request> NewPutSoIdSenderObjectTypeLimitRequestWithBody(
    std::string_view server, std::string_view id, const AnyValue& senderObjectType,
    std::string_view contentType, std::string body) {
  return senderObjectRequest(server, id, senderObjectType, "limit", contentType, std::move(body));
}

// Differs from the limit request only in the last path segment, so both refuse the same ids and
// types.
Result<net::Request> NewPutSoIdSenderObjectTypeWhitelistRequestWithBody(
    std::string_view server, std::string_view id, const AnyValue& senderObjectType,
    std::string_view contentType, std::string body) {
  return senderObjectRequest(server, id, senderObjectType, "whitelist", contentType,
                             std::move(body));
}

}  // namespace hv::activity_monitor
