#include "net/context.hpp"

#include <list>
#include <mutex>

namespace hv::net {
namespace {

constexpr std::string_view kCanceled = "context canceled";
constexpr std::string_view kDeadlineExceeded = "context deadline exceeded";

class NoRegistration final : public Context::Registration {};

class BackgroundContext final : public Context {
 public:
  void cancel() const override {}
  std::optional<Error> err() const override { return std::nullopt; }
  std::optional<Clock::time_point> deadline() const override { return std::nullopt; }
  std::shared_ptr<HttpClient> client(const ClientCtxKey&) const override { return nullptr; }
  std::unique_ptr<Registration> onCancel(std::function<void()>) const override {
    return std::make_unique<NoRegistration>();
  }
};

// Adds one value; everything else is the parent's.
class ValueContext final : public Context {
 public:
  ValueContext(std::shared_ptr<const Context> parent, ClientCtxKey key,
               std::shared_ptr<HttpClient> client)
      : parent_(std::move(parent)), key_(std::move(key)), client_(std::move(client)) {}

  void cancel() const override {}
  std::optional<Error> err() const override { return parent_->err(); }
  std::optional<Clock::time_point> deadline() const override { return parent_->deadline(); }
  std::shared_ptr<HttpClient> client(const ClientCtxKey& key) const override {
    return key.name == key_.name ? client_ : parent_->client(key);
  }
  std::unique_ptr<Registration> onCancel(std::function<void()> fn) const override {
    return parent_->onCancel(std::move(fn));
  }

 private:
  std::shared_ptr<const Context> parent_;
  ClientCtxKey key_;
  std::shared_ptr<HttpClient> client_;
};

// The cancellable part, shared with the registrations so that a registration may outlive the
// context that issued it.
struct CancelState {
  using Callbacks = std::list<std::function<void()>>;

  std::mutex mutex;
  std::optional<std::string_view> reason;
  Callbacks callbacks;
};

class CallbackRegistration final : public Context::Registration {
 public:
  CallbackRegistration(std::shared_ptr<CancelState> state, CancelState::Callbacks::iterator it)
      : state_(std::move(state)), it_(it) {}
  ~CallbackRegistration() override {
    std::lock_guard lock(state_->mutex);
    if (!state_->reason) state_->callbacks.erase(it_);
  }

 private:
  std::shared_ptr<CancelState> state_;
  CancelState::Callbacks::iterator it_;
};

class DeadlineContext final : public Context {
 public:
  DeadlineContext(std::shared_ptr<const Context> parent, Clock::time_point deadline)
      : parent_(std::move(parent)), state_(std::make_shared<CancelState>()) {
    auto parentDeadline = parent_->deadline();
    deadline_ = parentDeadline && *parentDeadline < deadline ? *parentDeadline : deadline;
  }

  // Follows the parent's cancellation; done after construction, when the state can be captured.
  void linkToParent() {
    parentLink_ =
        parent_->onCancel([state = std::weak_ptr<CancelState>(state_), deadline = deadline_] {
          if (auto locked = state.lock()) cancelState(*locked, deadline);
        });
  }

  void cancel() const override { cancelState(*state_, deadline_); }

  std::optional<Error> err() const override {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->reason) return Error{std::string(*state_->reason)};
    }
    if (Clock::now() >= deadline_) return Error{std::string(kDeadlineExceeded)};
    return std::nullopt;
  }

  std::optional<Clock::time_point> deadline() const override { return deadline_; }

  std::shared_ptr<HttpClient> client(const ClientCtxKey& key) const override {
    return parent_->client(key);
  }

  std::unique_ptr<Registration> onCancel(std::function<void()> fn) const override {
    std::unique_lock lock(state_->mutex);
    if (state_->reason) {
      lock.unlock();
      fn();
      return std::make_unique<NoRegistration>();
    }
    auto it = state_->callbacks.insert(state_->callbacks.end(), std::move(fn));
    return std::make_unique<CallbackRegistration>(state_, it);
  }

 private:
  // Callbacks run under the lock, so once a registration is destroyed its callback is neither
  // running nor going to run; they must not call back into the context.
  static void cancelState(CancelState& state, Clock::time_point deadline) {
    std::lock_guard lock(state.mutex);
    if (state.reason) return;
    state.reason = Clock::now() >= deadline ? kDeadlineExceeded : kCanceled;
    for (auto& fn : state.callbacks) fn();
    state.callbacks.clear();
  }

  std::shared_ptr<const Context> parent_;
  Clock::time_point deadline_;
  std::shared_ptr<CancelState> state_;
  std::unique_ptr<Registration> parentLink_;
};

}  // namespace

std::shared_ptr<const Context> Context::background() {
  static const auto instance = std::make_shared<const BackgroundContext>();
  return instance;
}

std::shared_ptr<const Context> Context::withValue(std::shared_ptr<const Context> parent,
                                                  ClientCtxKey key,
                                                  std::shared_ptr<HttpClient> client) {
  if (!parent) parent = background();
  return std::make_shared<const ValueContext>(std::move(parent), std::move(key), std::move(client));
}

std::shared_ptr<Context> Context::withDeadline(std::shared_ptr<const Context> parent,
                                               Clock::time_point deadline) {
  if (!parent) parent = background();
  auto context = std::make_shared<DeadlineContext>(std::move(parent), deadline);
  context->linkToParent();
  return context;
}

}  // namespace hv::net
