// How the quarantine commands exchange one request with the service: the request is built bound to
// the run context or not, the answer is closed on every way out, a failure status is never read,
// and a record comes from the first JSON value of the body.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/command.hpp"
#include "cmd/common.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "net/http_client.hpp"
#include "render/layouts.hpp"
#include "util/error.hpp"
#include "util/out_of_memory.hpp"
#include "util/output.hpp"

namespace hv::cmd {

// `context` null: only the HTTP client's own exchange limit bounds the request.
net::Request makeRequest(std::string method, std::string url, ContextPtr context,
                         std::optional<std::string> body = std::nullopt);

// Sends through the HTTP client the run context carries.
Result<std::unique_ptr<net::Response>> send(cli::Command& cmd, net::Request request);

// An answer that is closed when it goes out of scope, whichever way the scope ends.
class Answer {
 public:
  explicit Answer(std::unique_ptr<net::Response> response) : response_(std::move(response)) {}
  Answer(Answer&&) = default;
  Answer& operator=(Answer&&) = delete;
  ~Answer() {
    if (response_) response_->close();
  }
  net::Response& operator*() const { return *response_; }
  net::Response* operator->() const { return response_.get(); }

 private:
  std::unique_ptr<net::Response> response_;
};

// Sends through the run's HTTP client; a failure to send is wrapped in `sendFailure`.
Result<Answer> sendForAnswer(cli::Command& cmd, net::Request request, std::string_view sendFailure);

// The same, accepting status 200 only: any other is "something went wrong: <code> <reason>", and
// the body of such an answer is not read.
Result<Answer> sendExpectingOk(cli::Command& cmd, net::Request request,
                               std::string_view sendFailure);

// Reads the first JSON value of the body into the reader's record as the body arrives; reading
// stops where that value ends, so what follows it is not looked at, nor waited for.
Result<> readFirstValue(net::Response& response, json::FirstValueReader& reader);

// Reads the first JSON value of the body into `record`.
template <class T>
Result<> decodeBody(net::Response& response, T& record) {
  return orOutOfMemory([&] {
    json::FirstValueReader reader(record);
    return readFirstValue(response, reader);
  });
}

// The same, with the record's texts held by `arena`, which must outlive the record.
template <class T>
Result<> decodeBody(net::Response& response, T& record, json::Arena& arena) {
  json::FirstValueReader reader(record, arena);
  return readFirstValue(response, reader);
}

// Writes out what `render` produced, so that a full disk or a closed output is reported with the
// text of the step that printed, not later in general words. Output written before a failure
// stays written.
template <class Render>
Result<> printed(util::Output& out, Render&& render) {
  auto rendered = orOutOfMemory(std::forward<Render>(render));
  if (!rendered) return rendered;
  return out.flush();
}

// Hands a decoded answer over to the end of the process instead of freeing it. A large listing is
// many allocations, and giving them back one by one costs more than printing them
// (bench/README.md), while the process ends right after the command anyway. The records stay
// reachable from static storage, so leak checkers do not count them as lost.
void keepUntilExit(std::shared_ptr<const void> record);

// Prints `record` as indented JSON when `asJson`, else by `layout` (a render function); a failure
// is wrapped in the text of the form that failed.
template <class T, class Layout>
Result<> printRecord(util::Output& out, const T& record, bool asJson, Layout layout,
                     std::string_view jsonFailure, std::string_view layoutFailure) {
  if (asJson) {
    auto written = printed(out, [&] { return render::renderJson(record, out); });
    if (!written) return failWrap(jsonFailure, written.error());
    return {};
  }
  auto written = printed(out, [&] { return layout(record, out); });
  if (!written) return failWrap(layoutFailure, written.error());
  return {};
}

}  // namespace hv::cmd
