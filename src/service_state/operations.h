#pragma once
// The operations running on packs: one per pack key, each with the cancellation token
// that `pack_cancel` sets. An operation is registered through `begin_operation` and
// unregistered when its guard goes away, on every way out of the operation.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/cancel.h"
#include "error/user_error.h"
#include "service_state/running_games.h"

namespace vexa {

class OperationGuard;

class OperationsMap {
 public:
  OperationsMap() = default;
  OperationsMap(const OperationsMap&) = delete;
  OperationsMap& operator=(const OperationsMap&) = delete;

  // Refuses while the pack's game runs or another operation on it is under way;
  // otherwise registers a new token under the key. The running-games lock and then
  // this map's lock are held together, so no game can start and no second operation
  // can register between the test and the registration.
  Result<OperationGuard> begin(RunningGames& games, std::string key);

  // Sets the token of the operation running on the pack; false when none runs.
  bool cancel(std::string_view key) const;
  // Sets every running operation's token; the keys of those operations.
  std::vector<std::string> cancel_all() const;
  // Waits until no operation is registered, at most `limit`; whether that came.
  bool wait_until_empty(std::chrono::milliseconds limit) const;
  bool contains(std::string_view key) const;
  bool empty() const;

 private:
  friend class OperationGuard;
  void release(const std::string& key, const CancelToken& token);

  mutable std::mutex mutex_;
  mutable std::condition_variable released_;
  std::map<std::string, CancelToken, std::less<>> tokens_;
};

// One registered operation. Moving hands the registration over; destroying the last
// owner removes the key from the map.
class [[nodiscard]] OperationGuard {
 public:
  OperationGuard(OperationGuard&& other) noexcept;
  OperationGuard& operator=(OperationGuard&& other) noexcept;
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;
  ~OperationGuard();

  const std::string& key() const { return key_; }
  const CancelToken& token() const { return token_; }

 private:
  friend class OperationsMap;
  OperationGuard(OperationsMap& map, std::string key, CancelToken token)
      : map_(&map), key_(std::move(key)), token_(std::move(token)) {}
  void reset();

  OperationsMap* map_ = nullptr;
  std::string key_;
  CancelToken token_;
};

inline Result<OperationGuard> begin_operation(OperationsMap& operations, RunningGames& games, std::string key) {
  return operations.begin(games, std::move(key));
}

// True while any pack operation or any game runs: the self-updater waits for both.
bool has_running_work(const OperationsMap& operations, const RunningGames& games);

}  // namespace vexa
