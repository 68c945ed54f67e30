#pragma once
// Time as the launcher sees it. Freshness windows, back-offs and throttles read and
// sleep through a Clock so tests can move time on without sleeping for real.
#include <chrono>

#include "error/cancel.h"

namespace vexa {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
  // Sleeps for `d` unless the token is set first; true when cancelled.
  virtual bool sleep_for(const CancelToken& token, std::chrono::nanoseconds d) const = 0;
};

// The real clock; one instance for the whole process.
const Clock& system_clock();

}  // namespace vexa
