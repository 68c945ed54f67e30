#include "http/download_pool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace vexa::http {

Status run_download_pool(std::size_t items, std::size_t workers, const CancelToken& token, const PoolWork& work) {
  if (auto ok = token.check_cancelled(); !ok) return ok;
  if (items == 0) return {};

  const CancelToken child = new_cancel_token();
  std::stop_callback follow(token.stop_token(), [&child] { child.set_cancelled(); });
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::optional<UserError> first;

  auto stop_with = [&](UserError error) {
    {
      std::lock_guard lock(mutex);
      if (!first) first = std::move(error);
    }
    child.set_cancelled();
  };
  // Also a worker thread's entry: what escapes an item is the pool's failure, never the
  // end of the process.
  auto worker = [&] {
    try {
      for (;;) {
        if (child.is_cancelled()) return;
        const std::size_t item = next.fetch_add(1);
        if (item >= items) return;
        Status done = work(item, child);
        if (done) continue;
        stop_with(std::move(done.error()));
        return;
      }
    } catch (...) {
      stop_with(user_error(ErrorCode::download_failed, "Ошибка загрузки",
                           "Загрузка прервана внутренней ошибкой: " + platform::escaped_text()));
    }
  };

  const std::size_t count = std::min(items, std::max<std::size_t>(workers, 1));
  std::vector<std::thread> threads;
  threads.reserve(count - 1);
  for (std::size_t i = 1; i < count; ++i) {
    auto started = platform::start_thread(worker);
    if (!started) break;  // fewer workers than asked still finish the queue
    threads.push_back(std::move(*started));
  }
  worker();  // the calling thread is one of the workers
  for (auto& t : threads) t.join();
  if (first) return fail(std::move(*first));
  if (token.is_cancelled()) return fail(cancelled_error());
  return {};
}

}  // namespace vexa::http
