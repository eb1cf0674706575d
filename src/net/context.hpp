// The run context: what the requests of a run are bound to. The root hook makes one per process;
// it carries the HTTP client, the run's deadline and whether the run was cancelled. Only the main
// flow reads or changes it: a SIGINT or SIGTERM reaches it through SignalWaiter::deliver.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "util/error.hpp"

namespace hv::net {

class HttpClient;

struct RunContext {
  using Clock = std::chrono::steady_clock;

  std::shared_ptr<HttpClient> client;
  Clock::time_point deadline = Clock::time_point::max();
  // When cancel() was first called: err() names whichever came first, the cancel or the deadline.
  std::optional<Clock::time_point> cancelled;

  void cancel();
  // Empty while the context is live; "context canceled" or "context deadline exceeded" after.
  std::optional<Error> err() const;
};

// How the run context is handed around; a request holds it until its answer has been read.
using ContextPtr = std::shared_ptr<RunContext>;

}  // namespace hv::net
