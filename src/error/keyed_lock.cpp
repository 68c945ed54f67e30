/*
 * Implements exclusion by name: lock records the key in a shared set under one mutex and, while
 * another holder has it, waits on a condition variable. Each Guard erases its key on release and
 * wakes every waiter so each rechecks its own key.
 */
#include "error/keyed_lock.h"

namespace vexa {

KeyedLocks::Guard::Guard(Guard&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)), waited_(other.waited_) {}

KeyedLocks::Guard& KeyedLocks::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The key this guard already holds is given up first, or it would stay held with no guard left
    // to release it.
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    key_ = std::move(other.key_);
    waited_ = other.waited_;
  }
  return *this;
}

KeyedLocks::Guard::~Guard() { release(); }

void KeyedLocks::Guard::release() {
  if (owner_) owner_->unlock(key_);
  owner_ = nullptr;
}

Result<KeyedLocks::Guard> KeyedLocks::lock(std::string key, const CancelToken& token) {
  if (auto ok = token.check_cancelled(); !ok) return std::unexpected(ok.error());
  std::unique_lock lock(mutex_);
  const bool waited = held_.contains(key);
  if (waited) {
    // The stop-aware wait returns false when the token is set before the key frees.
    const bool free = released_.wait(lock, token.stop_token(), [&] { return !held_.contains(key); });
    if (!free) return std::unexpected(cancelled_error());
  }
  held_.insert(key);
  return Guard(this, std::move(key), waited);
}

void KeyedLocks::unlock(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    held_.erase(key);
  }
  released_.notify_all();
}

}  // namespace vexa
