/*
 * Keeps one cancellation token per pack key under a mutex, and ties each registration to an
 * OperationGuard that releases it when reset or destroyed. begin takes the running games' lock
 * before this map's own, and both checks and the registration happen while the two locks are held.
 * release wakes wait_until_empty after every removal attempt, so a shutdown can cancel everything
 * and then wait a bounded time for the guards to go.
 */
#include "service_state/operations.h"

namespace vexa {

Result<OperationGuard> OperationsMap::begin(RunningGames& games, std::string key) {
  // Fixed order: the running games first, then the operations.
  std::scoped_lock lock(games.mutex_);
  // Any other path that takes both locks must take them in this same order, or two threads could
  // deadlock.
  std::lock_guard own(mutex_);
  if (games.keys_.contains(key))
    return fail(ErrorCode::busy, "Игра уже запущена",
                "Дождитесь завершения игры, прежде чем проверять или обновлять эту сборку.");
  if (tokens_.contains(key))
    return fail(ErrorCode::busy, "Операция уже выполняется",
                "Дождитесь завершения текущей операции или нажмите «Отменить».");
  // Each operation gets a fresh token, which release later compares to tell registrations apart.
  CancelToken token = new_cancel_token();
  tokens_.emplace(key, token);
  return OperationGuard(*this, std::move(key), std::move(token));
}

bool OperationsMap::cancel(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = tokens_.find(key);
  if (it == tokens_.end()) return false;
  // Cancelling only sets the token; the entry stays until its guard releases it.
  it->second.set_cancelled();
  return true;
}

std::vector<std::string> OperationsMap::cancel_all() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& [key, token] : tokens_) {
    token.set_cancelled();
    keys.push_back(key);
  }
  return keys;
}

bool OperationsMap::wait_until_empty(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wakeups; false means operations were still registered when the
  // limit ran out.
  return released_.wait_for(lock, limit, [&] { return tokens_.empty(); });
}

bool OperationsMap::contains(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return tokens_.contains(key);
}

bool OperationsMap::empty() const {
  std::lock_guard lock(mutex_);
  return tokens_.empty();
}

void OperationsMap::release(const std::string& key, const CancelToken& token) {
  std::lock_guard lock(mutex_);
  // Only the registration this guard made; never a later one under the same key.
  auto it = tokens_.find(key);
  // Stop tokens compare equal only when they share a stop state, which singles out this guard's
  // own token.
  if (it != tokens_.end() && it->second.stop_token() == token.stop_token()) tokens_.erase(it);
  // Notifies even when nothing was erased; waiters recheck emptiness themselves.
  released_.notify_all();
}

OperationGuard::OperationGuard(OperationGuard&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)), key_(std::move(other.key_)), token_(std::move(other.token_)) {}

OperationGuard& OperationGuard::operator=(OperationGuard&& other) noexcept {
  if (this != &other) {
    // Releases this guard's own registration before taking over the other one.
    reset();
    map_ = std::exchange(other.map_, nullptr);
    key_ = std::move(other.key_);
    token_ = std::move(other.token_);
  }
  return *this;
}

OperationGuard::~OperationGuard() { reset(); }

void OperationGuard::reset() {
  if (map_) map_->release(key_, token_);
  // Cleared so that a second reset, or the destructor after a reset, releases nothing.
  map_ = nullptr;
}

bool has_running_work(const OperationsMap& operations, const RunningGames& games) {
  return !operations.empty() || !games.empty();
}

}  // namespace vexa
