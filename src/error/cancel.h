#pragma once
// Cancellation of one running operation. Copies share one state: whoever cancels and
// whoever watches hold the same token. Set once, never cleared; setting it wakes every
// waiter at once (pauses, blocking waits, transfers watching stop_token()).
#include <chrono>
#include <memory>
#include <stop_token>

#include "error/user_error.h"

namespace vexa {

class CancelToken {
 public:
  CancelToken();

  // Sets the flag and wakes all waiters; a second call does nothing.
  void set_cancelled() const;
  bool is_cancelled() const noexcept;
  // Success while clear; the cancelled error once set.
  Status check_cancelled() const;
  // Blocks until the token is set (at once when it already is).
  void wait_cancelled() const;
  // Waits up to `d`; true when the wait ended because the token was set.
  bool wait_for(std::chrono::nanoseconds d) const;
  // For callbacks that must stop a transfer (std::stop_callback) or check in a loop.
  std::stop_token stop_token() const noexcept;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

CancelToken new_cancel_token();

// "Операция отменена" with the hint that pressing the button again continues.
UserError cancelled_error();

}  // namespace vexa
