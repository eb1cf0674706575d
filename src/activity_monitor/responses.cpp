// The typed answers of the two Activity Monitor reads, decoded only for a 200 with JSON.
#include "activity_monitor/responses.hpp"

#include <utility>

#include "json/read.hpp"

namespace hv::activity_monitor {
namespace {

// Each typed read asks the held client for the raw answer, hands back its error untouched if there
// is one, and otherwise passes the response to the matching Parse function. Both Parse functions
// run the same template, which empties and closes the response, may decode the text, and then
// stores the response beside it. The status accessors read from that stored response, so they
// still work after the body is gone. Plain operations skip all of this and go straight to the held
// client.
std::string statusOf(const ResponsePtr& rsp) {
  return rsp ? rsp->status() : std::string();
}
int statusCodeOf(const ResponsePtr& rsp) {
  return rsp ? rsp->statusCode() : 0;
}

// The steps both typed answers share; Typed is the answer type, whose JSON200 names the target.
template <class Typed>
Result<Typed> parse(ResponsePtr rsp) {
  // `rsp` must not be null. The response is closed before the outcome of the read is checked, so a
  // failed read closes it too.
  auto body = rsp->readAll();
  rsp->close();
  if (!body) return std::unexpected(std::move(body.error()));

  Typed typed;
  typed.Body = std::move(*body);
  // A missing header becomes an empty view, which never matches. The search is case-sensitive:
  // "application/problem+json" matches, "application/JSON" does not.
  auto contentType = rsp->header("Content-Type").value_or(std::string_view());
  if (contentType.find("json") != std::string_view::npos && rsp->statusCode() == 200) {
    // Decoding goes into a local, so JSON200 is set only by a complete decode. A failed one turns
    // the whole answer into an error, and the body is not returned.
    typename decltype(typed.JSON200)::value_type decoded{};
    if (auto read = json::readWhole(typed.Body, decoded); !read) {
      return std::unexpected(std::move(read.error()));
    }
    typed.JSON200 = std::move(decoded);
  }
  typed.HTTPResponse = std::move(rsp);
  return typed;
}

}  // namespace

std::string GetSoLimitsDefaultsResponse::Status() const {
  return statusOf(HTTPResponse);
}
int GetSoLimitsDefaultsResponse::StatusCode() const {
  return statusCodeOf(HTTPResponse);
}
std::string GetSoStatsResponse::Status() const {
  return statusOf(HTTPResponse);
}
int GetSoStatsResponse::StatusCode() const {
  return statusCodeOf(HTTPResponse);
}

Result<GetSoLimitsDefaultsResponse> ParseGetSoLimitsDefaultsResponse(ResponsePtr rsp) {
  return parse<GetSoLimitsDefaultsResponse>(std::move(rsp));
}

Result<GetSoStatsResponse> ParseGetSoStatsResponse(ResponsePtr rsp) {
  return parse<GetSoStatsResponse>(std::move(rsp));
}

// `client` must not be null: every method dereferences it unchecked.
ClientWithResponses::ClientWithResponses(std::unique_ptr<ClientInterface> client)
    : client_(std::move(client)) {}

Result<ClientWithResponses> NewClientWithResponses(std::string server,
                                                   const std::vector<ClientOptionFn>& options) {
  auto client = NewClient(std::move(server), options);
  if (!client) return std::unexpected(std::move(client.error()));
  return ClientWithResponses(std::make_unique<Client>(std::move(*client)));
}

Result<GetSoLimitsDefaultsResponse> ClientWithResponses::GetSoLimitsDefaultsWithResponse(
    const ContextPtr& ctx, const Editors& editors) const {
  auto rsp = client_->GetSoLimitsDefaults(ctx, editors);
  if (!rsp) return std::unexpected(std::move(rsp.error()));
  return ParseGetSoLimitsDefaultsResponse(std::move(*rsp));
}

Result<GetSoStatsResponse> ClientWithResponses::GetSoStatsWithResponse(
    const ContextPtr& ctx, const GetSoStatsParams& params, const Editors& editors) const {
  auto rsp = client_->GetSoStats(ctx, params, editors);
  if (!rsp) return std::unexpected(std::move(rsp.error()));
  return ParseGetSoStatsResponse(std::move(*rsp));
}

std::string_view ClientWithResponses::server() const {
  return client_->server();
}

Result<ResponsePtr> ClientWithResponses::send(const ContextPtr& ctx, Result<net::Request> built,
                                              const Editors& editors) const {
  return client_->send(ctx, std::move(built), editors);
}

}  // namespace hv::activity_monitor
