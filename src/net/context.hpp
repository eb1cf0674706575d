// A run's cancellation scope: an optional deadline, a cancel operation that another thread may
// call, and the values a run carries (the HTTP client under ClientCtxKey).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/error.hpp"

namespace hv::net {

class HttpClient;

// The key type under which a context carries the HTTP client; the key used holds the empty text.
struct ClientCtxKey {
  std::string name;
};

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The context that is never cancelled and has no deadline.
  static std::shared_ptr<const Context> background();
  // A child carrying `client` under `key`; cancellation and deadline come from the parent.
  static std::shared_ptr<const Context> withValue(std::shared_ptr<const Context> parent,
                                                  ClientCtxKey key,
                                                  std::shared_ptr<HttpClient> client);
  // A child that ends by itself at `deadline` (or earlier with the parent), or when cancelled.
  static std::shared_ptr<Context> withDeadline(std::shared_ptr<const Context> parent,
                                               Clock::time_point deadline);

  virtual ~Context() = default;

  // Thread-safe and idempotent; wakes every waiter registered with onCancel. Only a context made by
  // withDeadline can be cancelled; on the others it does nothing.
  virtual void cancel() const = 0;
  // Empty while the context is live; "context canceled" or "context deadline exceeded" after.
  virtual std::optional<Error> err() const = 0;
  virtual std::optional<Clock::time_point> deadline() const = 0;
  // The client stored under `key` by this context or an ancestor, or null.
  virtual std::shared_ptr<HttpClient> client(const ClientCtxKey& key) const = 0;

  // Calls `fn` once, from the cancelling thread, when the context is cancelled (at once if it
  // already is). The registration ends when the returned handle is destroyed; after that `fn`
  // neither runs nor is running. `fn` must be short and must not call back into the context.
  // Deadlines are not reported here: waiters arm their own timers from deadline().
  class Registration {
   public:
    virtual ~Registration() = default;
  };
  virtual std::unique_ptr<Registration> onCancel(std::function<void()> fn) const = 0;
};

}  // namespace hv::net
