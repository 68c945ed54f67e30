#include "error/cancel.h"

#include <condition_variable>
#include <mutex>

namespace vexa {

struct CancelToken::State {
  std::stop_source source;
  std::mutex mutex;
  std::condition_variable_any cv;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::set_cancelled() const {
  // request_stop runs registered stop_callbacks and makes the condition variable's
  // stop-aware waits return; taking the mutex first closes the window between a
  // waiter's last flag test and its sleep.
  std::lock_guard lock(state_->mutex);
  state_->source.request_stop();
}

bool CancelToken::is_cancelled() const noexcept { return state_->source.stop_requested(); }

Status CancelToken::check_cancelled() const {
  if (is_cancelled()) return std::unexpected(cancelled_error());
  return {};
}

void CancelToken::wait_cancelled() const {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, state_->source.get_token(), [] { return false; });
}

bool CancelToken::wait_for(std::chrono::nanoseconds d) const {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait_for(lock, state_->source.get_token(), d, [] { return false; });
  return state_->source.stop_requested();
}

std::stop_token CancelToken::stop_token() const noexcept { return state_->source.get_token(); }

CancelToken new_cancel_token() { return CancelToken(); }

UserError cancelled_error() {
  return with_hint(user_error(ErrorCode::cancelled, "Операция отменена", "Операция отменена пользователем."),
                   "Нажмите кнопку ещё раз, чтобы продолжить с места остановки.");
}

}  // namespace vexa
