#pragma once
// The pack keys whose game process is running, behind a short blocking lock that is
// never held across a wait. The operation guard reads it under its own lock order
// (games first, then operations), so "no game runs, register the operation" is one step.
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vexa {

class RunningGames {
 public:
  // True when the key was not there before.
  bool add(std::string key) {
    std::lock_guard lock(mutex_);
    return keys_.insert(std::move(key)).second;
  }
  void remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto it = keys_.find(key); it != keys_.end()) keys_.erase(it);
  }
  bool contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return keys_.contains(key);
  }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return keys_.empty();
  }
  std::set<std::string, std::less<>> snapshot() const {
    std::lock_guard lock(mutex_);
    return keys_;
  }

 private:
  friend class OperationsMap;
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> keys_;
};

}  // namespace vexa
