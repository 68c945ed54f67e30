#pragma once
// A slot through which a service hands one kind of event payload to the shell. Set
// once at start-up; a report made while the slot is empty is dropped. The callable
// runs on the reporting thread with the slot's lock held, so reports through one
// slot go out one at a time, in order. A callable must not report through its own slot.
#include <functional>
#include <memory>
#include <mutex>

namespace vexa {

template <class Payload>
class EventSink {
 public:
  using Callable = std::function<void(Payload)>;

  void set(Callable callable) {
    std::lock_guard lock(mutex_);
    callable_ = std::make_shared<const Callable>(std::move(callable));
  }

  void emit(Payload payload) const {
    std::lock_guard lock(mutex_);
    if (callable_) (*callable_)(std::move(payload));
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Callable> callable_;
};

}  // namespace vexa
