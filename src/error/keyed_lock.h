#pragma once
// Mutual exclusion by name: at most one holder per key at a time, across every thread
// of the process. Waiting for a key gives way to the caller's cancellation. Used where
// work on one shared file or folder (a download target, a version being installed) must
// not overlap, while work on other names goes on in parallel.
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "error/cancel.h"
#include "error/user_error.h"

namespace vexa {

class KeyedLocks {
 public:
  // Held until destroyed (or moved from); releases its key and wakes the waiters.
  class Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

    // True when another holder had the key when the wait began: what it did to the
    // shared thing may have made this holder's work unnecessary.
    bool waited() const { return waited_; }

   private:
    friend class KeyedLocks;
    Guard(KeyedLocks* owner, std::string key, bool waited) : owner_(owner), key_(std::move(key)), waited_(waited) {}
    void release();

    KeyedLocks* owner_ = nullptr;
    std::string key_;
    bool waited_ = false;
  };

  KeyedLocks() = default;
  KeyedLocks(const KeyedLocks&) = delete;
  KeyedLocks& operator=(const KeyedLocks&) = delete;

  // Waits until nobody holds `key`, then holds it. The cancelled error when the token
  // is set first (also when it was set before the call).
  Result<Guard> lock(std::string key, const CancelToken& token);

 private:
  void unlock(const std::string& key);

  std::mutex mutex_;
  std::condition_variable_any released_;
  std::set<std::string, std::less<>> held_;
};

}  // namespace vexa
