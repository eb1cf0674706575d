// The run context: the client, the deadline and the cancellation of one run.
#include "net/context.hpp"

namespace hv::net {

void RunContext::cancel() {
  if (!cancelled) cancelled = Clock::now();
}

std::optional<Error> RunContext::err() const {
  if (cancelled && *cancelled < deadline) return Error{"context canceled"};
  if (Clock::now() >= deadline) return Error{"context deadline exceeded"};
  return std::nullopt;
}

}  // namespace hv::net
