// Typed answers of the two Activity Monitor reads: the body is kept as received and decoded only
// when the answer is a 200 with a JSON content type; the caller judges the rest by status.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity_monitor/client.hpp"
#include "activity_monitor/records.hpp"
#include "net/http_client.hpp"
#include "util/error.hpp"

namespace hv::activity_monitor {

struct GetSoLimitsDefaultsResponse {
  std::string Body;
  ResponsePtr HTTPResponse;  // its body already read into Body and closed
  std::optional<LimitsDefault> JSON200;

  // "200 OK" as the server sent it, or "" without an answer.
  std::string Status() const;
  // The status code, or 0 without an answer.
  int StatusCode() const;
};

struct GetSoStatsResponse {
  std::string Body;
  ResponsePtr HTTPResponse;
  std::optional<std::vector<AccountSO>> JSON200;

  std::string Status() const;
  int StatusCode() const;
};

// Read the whole body, close it, and decode it when the status is 200 and the Content-Type
// contains "json"; other answers come back undecoded and without error.
Result<GetSoLimitsDefaultsResponse> ParseGetSoLimitsDefaultsResponse(ResponsePtr rsp);
Result<GetSoStatsResponse> ParseGetSoStatsResponse(ResponsePtr rsp);

// The plain operations passed to the held client unchanged, and the two typed reads.
class ClientWithResponses final : public ClientInterface {
 public:
  explicit ClientWithResponses(std::unique_ptr<ClientInterface> client);

  Result<GetSoLimitsDefaultsResponse> GetSoLimitsDefaultsWithResponse(
      const ContextPtr& ctx, const Editors& editors = {}) const;
  Result<GetSoStatsResponse> GetSoStatsWithResponse(const ContextPtr& ctx,
                                                    const GetSoStatsParams& params,
                                                    const Editors& editors = {}) const;

  // The plain operations go to the held client: its base URL, its editors and its doer.
  std::string_view server() const override;
  Result<ResponsePtr> send(const ContextPtr& ctx, Result<net::Request> built,
                           const Editors& editors) const override;

 private:
  std::unique_ptr<ClientInterface> client_;
};

// Same arguments and errors as NewClient.
Result<ClientWithResponses> NewClientWithResponses(std::string server,
                                                   const std::vector<ClientOptionFn>& options = {});

}  // namespace hv::activity_monitor
