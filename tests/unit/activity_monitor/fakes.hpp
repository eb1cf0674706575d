// Stand-ins for the HTTP layer: an answer built in memory and a doer that records what it is given.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activity_monitor/client.hpp"
#include "net/context.hpp"
#include "net/http_client.hpp"

namespace hv::activity_monitor::test {

// Counters outlive the answer, which the code under test may drop.
struct ResponseLog {
  int reads = 0;
  int closes = 0;
};

class FakeResponse final : public net::Response {
 public:
  FakeResponse(int code, std::string status, std::vector<net::Header> headers, std::string body,
               std::shared_ptr<ResponseLog> log = std::make_shared<ResponseLog>())
      : code_(code),
        status_(std::move(status)),
        headers_(std::move(headers)),
        body_(std::move(body)),
        log_(std::move(log)) {}

  // Reading the body fails with `error`.
  void failReadWith(std::string error) { readError_ = std::move(error); }

  int statusCode() const override { return code_; }
  const std::string& status() const override { return status_; }
  const std::vector<net::Header>& headers() const override { return headers_; }
  std::optional<std::string_view> header(std::string_view name) const override {
    for (const auto& h : headers_) {
      if (equalIgnoringCase(h.name, name)) return h.value;
    }
    return std::nullopt;
  }
  Result<std::string> readAll() override {
    ++log_->reads;
    if (readError_) return fail(*readError_);
    return std::exchange(body_, std::string());
  }
  void close() override { ++log_->closes; }

 private:
  static bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }

  int code_;
  std::string status_;
  std::vector<net::Header> headers_;
  std::string body_;
  std::optional<std::string> readError_;
  std::shared_ptr<ResponseLog> log_;
};

inline std::unique_ptr<FakeResponse> jsonAnswer(int code, std::string status, std::string body) {
  return std::make_unique<FakeResponse>(
      code, std::move(status), std::vector<net::Header>{{"Content-Type", "application/json"}},
      std::move(body));
}

// Keeps every request it is given and answers each with 200 and an empty body, or with `failure`.
class RecordingDoer final : public HttpRequestDoer {
 public:
  std::vector<net::Request> requests;
  std::optional<std::string> failure;

  Result<ResponsePtr> Do(net::Request request) override {
    requests.push_back(std::move(request));
    if (failure) return fail(*failure);
    return std::make_unique<FakeResponse>(200, "200 OK", std::vector<net::Header>{}, "");
  }
};

// Keeps every request and answers with the responses given, in order.
class ScriptedDoer final : public HttpRequestDoer {
 public:
  std::vector<net::Request> requests;
  std::vector<ResponsePtr> answers;

  Result<ResponsePtr> Do(net::Request request) override {
    requests.push_back(std::move(request));
    if (answers.empty()) return fail("no answer scripted");
    auto answer = std::move(answers.front());
    answers.erase(answers.begin());
    return answer;
  }
};

// A context that is never done; the client only passes it along, so identity is all that counts.
inline net::ContextPtr fakeContext() {
  return std::make_shared<net::RunContext>();
}

}  // namespace hv::activity_monitor::test
