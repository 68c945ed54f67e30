#pragma once
// The pack keys whose game process is running, behind a short blocking lock that is
// never held across a wait.
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vexa {

class RunningGames {
 public:
  void add(std::string key) {
    std::lock_guard lock(mutex_);
    keys_.insert(std::move(key));
  }
  void remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto it = keys_.find(key); it != keys_.end()) keys_.erase(it);
  }
  std::set<std::string, std::less<>> snapshot() const {
    std::lock_guard lock(mutex_);
    return keys_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> keys_;
};

}  // namespace vexa
