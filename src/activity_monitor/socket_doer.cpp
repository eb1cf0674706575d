// Kept apart from the client so that code using only fake doers does not link the socket client.
#include <utility>

#include "activity_monitor/client.hpp"

namespace hv::activity_monitor {
namespace {

class SocketDoer final : public HttpRequestDoer {
 public:
  explicit SocketDoer(std::shared_ptr<net::HttpClient> http) : http_(std::move(http)) {}

  Result<ResponsePtr> Do(net::Request request) override { return http_->send(std::move(request)); }

 private:
  std::shared_ptr<net::HttpClient> http_;
};

}  // namespace

std::shared_ptr<HttpRequestDoer> socketDoer(std::shared_ptr<net::HttpClient> http) {
  if (!http) return nullptr;
  return std::make_shared<SocketDoer>(std::move(http));
}

ClientOptionFn WithHTTPClient(std::shared_ptr<net::HttpClient> http) {
  return WithHTTPClient(socketDoer(std::move(http)));
}

}  // namespace hv::activity_monitor
