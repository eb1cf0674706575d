// The stand-in quarantine service without its transport: one HTTP request in, one answer out,
// served from and applied to the in-memory state.
#pragma once

#include <string>
#include <string_view>

#include "sandbox/state.hpp"

namespace hv::sandbox {

struct Call {
  std::string_view method;  // "GET", "PUT", ...
  std::string_view target;  // as sent: "/quarantine/api/v1/accounts/a%2Fb/emails?x=1"
  std::string_view body;
};

struct Reply {
  unsigned status = 200;
  std::string contentType;  // "application/json" or "text/plain; charset=utf-8"
  std::string body;
  std::string allow;  // the methods a 405 answer names
};

// A plain-text answer, for errors.
Reply textReply(unsigned status, std::string text);

class Service {
 public:
  explicit Service(State state) : state_(std::move(state)) {}

  Reply handle(const Call& call);
  const State& state() const { return state_; }

 private:
  State state_;
};

}  // namespace hv::sandbox
