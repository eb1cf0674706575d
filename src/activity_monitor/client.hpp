// The plain Activity Monitor client: one HTTP request per API operation, sent through a
// caller-supplied request doer; the raw answer goes back to the caller, who judges its status.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activity_monitor/params.hpp"
#include "activity_monitor/records.hpp"
#include "activity_monitor/requests.hpp"
#include "net/context.hpp"
#include "net/http_client.hpp"
#include "util/error.hpp"

namespace hv::activity_monitor {

// The caller's context; it governs the deadline and cancellation of the request sent under it.
using net::ContextPtr;
using ResponsePtr = std::unique_ptr<net::Response>;

// Sends one request and returns the answer, whatever its status, or the failure to get one.
class HttpRequestDoer {
 public:
  virtual ~HttpRequestDoer() = default;
  virtual Result<ResponsePtr> Do(net::Request request) = 0;
};

// The socket-bound HTTP client as a request doer; null for a null client.
std::shared_ptr<HttpRequestDoer> socketDoer(std::shared_ptr<net::HttpClient> http);

// May change the request about to be sent; an error stops the call before anything is sent.
using RequestEditorFn = std::function<Result<>(const ContextPtr&, net::Request&)>;
using Editors = std::vector<RequestEditorFn>;

struct Client;

// May change the client under construction; an error stops the construction.
using ClientOptionFn = std::function<Result<>(Client&)>;

// Every operation takes the caller's context first and per-call editors last, and returns the
// answer or the error of the step that failed, unchanged. Each builds its request from server()
// and hands it to send(); an implementation gives those two, so the operations are written once.
class ClientInterface {
 public:
  virtual ~ClientInterface() = default;

  Result<ResponsePtr> GetSoLimitsDefaults(const ContextPtr& ctx,
                                          const Editors& editors = {}) const {
    return send(ctx, NewGetSoLimitsDefaultsRequest(server()), editors);
  }
  Result<ResponsePtr> GetSoStats(const ContextPtr& ctx, const GetSoStatsParams& params,
                                 const Editors& editors = {}) const {
    return send(ctx, NewGetSoStatsRequest(server(), params), editors);
  }
  Result<ResponsePtr> PostRate(const ContextPtr& ctx, const RateSOReq& body,
                               const Editors& editors = {}) const {
    return send(ctx, NewPostRateRequest(server(), body), editors);
  }
  Result<ResponsePtr> PostRateWithBody(const ContextPtr& ctx, std::string_view contentType,
                                       std::string body, const Editors& editors = {}) const {
    return send(ctx, NewPostRateRequestWithBody(server(), contentType, std::move(body)), editors);
  }
  Result<ResponsePtr> PostSoLimitsDefaults(const ContextPtr& ctx, const LimitsDefault& body,
                                           const Editors& editors = {}) const {
    return send(ctx, NewPostSoLimitsDefaultsRequest(server(), body), editors);
  }
  Result<ResponsePtr> PostSoLimitsDefaultsWithBody(const ContextPtr& ctx,
                                                   std::string_view contentType, std::string body,
                                                   const Editors& editors = {}) const {
    return send(ctx, NewPostSoLimitsDefaultsRequestWithBody(server(), contentType, std::move(body)),
                editors);
  }
  Result<ResponsePtr> PutSoIdSenderObjectTypeLimit(const ContextPtr& ctx, std::string_view id,
                                                   const AnyValue& senderObjectType,
                                                   const SOLimit& body,
                                                   const Editors& editors = {}) const {
    return send(ctx, NewPutSoIdSenderObjectTypeLimitRequest(server(), id, senderObjectType, body),
                editors);
  }
  Result<ResponsePtr> PutSoIdSenderObjectTypeLimitWithBody(
      const ContextPtr& ctx, std::string_view id, const AnyValue& senderObjectType,
      std::string_view contentType, std::string body, const Editors& editors = {}) const {
    return send(ctx,
                NewPutSoIdSenderObjectTypeLimitRequestWithBody(server(), id, senderObjectType,
                                                               contentType, std::move(body)),
                editors);
  }
  Result<ResponsePtr> PutSoIdSenderObjectTypeWhitelist(const ContextPtr& ctx, std::string_view id,
                                                       const AnyValue& senderObjectType,
                                                       const SOWhitelisted& body,
                                                       const Editors& editors = {}) const {
    return send(ctx,
                NewPutSoIdSenderObjectTypeWhitelistRequest(server(), id, senderObjectType, body),
                editors);
  }
  Result<ResponsePtr> PutSoIdSenderObjectTypeWhitelistWithBody(
      const ContextPtr& ctx, std::string_view id, const AnyValue& senderObjectType,
      std::string_view contentType, std::string body, const Editors& editors = {}) const {
    return send(ctx,
                NewPutSoIdSenderObjectTypeWhitelistRequestWithBody(server(), id, senderObjectType,
                                                                   contentType, std::move(body)),
                editors);
  }

  // The base URL every request is built from.
  virtual std::string_view server() const = 0;
  // Sends a built request under ctx after the editors; a failed build is returned unchanged and
  // nothing is sent.
  virtual Result<ResponsePtr> send(const ContextPtr& ctx, Result<net::Request> built,
                                   const Editors& editors) const = 0;
};

// Made by NewClient; only read afterwards, so one client may serve several threads at once as far
// as its doer allows.
struct Client final : ClientInterface {
  std::string Server;  // ends with "/" once constructed
  std::shared_ptr<HttpRequestDoer> Client;
  std::vector<RequestEditorFn> RequestEditors;  // run before the per-call editors

  // The client-wide editors in order, then the per-call ones; the first error stops the run.
  Result<> applyEditors(const ContextPtr& ctx, net::Request& request, const Editors& editors) const;

  std::string_view server() const override { return Server; }
  // Binds the request to ctx, runs the editors and hands it to the doer.
  Result<ResponsePtr> send(const ContextPtr& ctx, Result<net::Request> built,
                           const Editors& editors) const override;
};

// Options apply in order; then a final "/" is added to the server when missing, and a doer that
// refuses every request is set when none was given.
Result<Client> NewClient(std::string server, const std::vector<ClientOptionFn>& options = {});

ClientOptionFn WithHTTPClient(std::shared_ptr<HttpRequestDoer> doer);
// The usual form: every request goes over the service socket.
ClientOptionFn WithHTTPClient(std::shared_ptr<net::HttpClient> http);

}  // namespace hv::activity_monitor
