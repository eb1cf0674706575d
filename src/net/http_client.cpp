// The HTTP client over the Unix socket: one exchange, redirects of reads, writes never redirected.
#include "net/http_client.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <exception>

#include "net/detail/connection.hpp"
#include "net/detail/exchange.hpp"
#include "util/ascii.hpp"
#include "util/out_of_memory.hpp"
#include "util/quote.hpp"

namespace hv::net {
namespace {

constexpr int kMaxRedirects = 10;

// "GET" -> "Get": how errors name the operation.
std::string operationName(std::string_view method) {
  std::string name(method);
  for (std::size_t i = 1; i < name.size(); ++i) name[i] = util::asciiLower(name[i]);
  return name;
}

bool isRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

Result<> Response::readBody(const BodySink& sink) {
  auto body = readAll();
  if (!body) return std::unexpected(body.error());
  if (auto taken = sink(*body); !taken) return std::unexpected(taken.error());
  return {};
}

struct HttpClient::Impl {
  std::string socketPath;
  std::chrono::milliseconds exchangeLimit;
  AnswerLimits limits;
  std::shared_ptr<detail::Engine> engine;  // made on the first request

  Result<std::unique_ptr<Response>> send(Request& request);
};

HttpClient::HttpClient(std::string socketPath, std::chrono::milliseconds exchangeLimit,
                       AnswerLimits limits)
    : impl_(std::make_unique<Impl>(Impl{std::move(socketPath), exchangeLimit, limits, nullptr})) {}

HttpClient::~HttpClient() = default;

const std::string& HttpClient::socketPath() const {
  return impl_->socketPath;
}

std::chrono::milliseconds HttpClient::exchangeLimit() const {
  return impl_->exchangeLimit;
}

const AnswerLimits& HttpClient::answerLimits() const {
  return impl_->limits;
}

Result<std::unique_ptr<Response>> HttpClient::send(Request request) {
  // A failure to allocate is told like the rest; when even its text cannot be made, the cause
  // alone is.
  auto failure = [&](std::string_view cause) -> Error {
    try {
      return Error{operationName(request.method) + " " + util::quote(request.url) + ": " +
                   std::string(cause)};
    } catch (const std::bad_alloc&) {
      return outOfMemory();
    }
  };
  try {
    return impl_->send(request);
  } catch (const std::bad_alloc&) {
    return std::unexpected(failure(kOutOfMemory));
  } catch (const std::exception& e) {
    return std::unexpected(failure(e.what()));
  }
}

Result<std::unique_ptr<Response>> HttpClient::Impl::send(Request& request) {
  const std::string operation = operationName(request.method);
  // The request's own URL until a redirect names another; a long query is not copied.
  std::string redirected;
  const std::string* url = &request.url;
  auto failure = [&](const std::string& cause) {
    return fail(operation + " " + util::quote(*url) + ": " + cause);
  };

  detail::Bounds bounds{detail::Clock::now() + exchangeLimit, exchangeLimit, request.context};
  if (auto stopped = bounds.stopReason()) return failure(stopped->text);
  if (!engine) engine = std::make_shared<detail::Engine>(socketPath);

  std::string method = request.method;
  std::optional<std::string> body = std::move(request.body);
  for (int redirects = 0;; ++redirects) {
    auto parsed = boost::urls::parse_uri(*url);
    if (!parsed) return failure("invalid URL: " + parsed.error().message());
    if (parsed->scheme() != "http") {
      return failure("unsupported protocol scheme " + util::quote(parsed->scheme()));
    }
    auto response =
        detail::exchange(engine, {method, *parsed, request.headers, body}, bounds, limits);
    if (!response) return failure(response.error().text);

    auto location = (*response)->header("Location");
    if (!isRedirect((*response)->statusCode()) || !location) return response;
    // Following would turn a write into a GET, or repeat it elsewhere, and its answer would then
    // pass for the write's.
    if (method != "GET" && method != "HEAD") {
      auto refused = failure("the service answered " + (*response)->status() + " with Location " +
                             util::quote(*location) + " to a " + method + "; not followed");
      (*response)->close();
      refused.error().kind = ErrorKind::kRedirectedWrite;
      return refused;
    }

    boost::urls::url next;
    auto reference = boost::urls::parse_uri_reference(*location);
    if (!reference) {
      return failure("failed to parse Location header " + util::quote(*location) + ": " +
                     reference.error().message());
    }
    if (auto resolved = boost::urls::resolve(*parsed, *reference, next); !resolved) {
      return failure("failed to resolve Location header " + util::quote(*location) + ": " +
                     resolved.error().message());
    }
    int code = (*response)->statusCode();
    (*response)->close();
    // The redirected request goes on a connection of its own: anything more the server sends on
    // this one was not asked for, and may come after any check for it made now.
    if (engine->idle) detail::closeSocket(engine->idle->socket);
    engine->idle.reset();
    redirected = std::string(next.remove_fragment().buffer());
    url = &redirected;
    if (redirects == kMaxRedirects) return failure("stopped after 10 redirects");
    // 307 and 308 repeat the request as it was; the others turn it into a bodiless GET (a HEAD
    // stays a HEAD).
    if (code != 307 && code != 308) {
      if (method != "GET" && method != "HEAD") method = "GET";
      body.reset();
    }
  }
}

}  // namespace hv::net
