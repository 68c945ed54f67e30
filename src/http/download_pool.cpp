#include "http/download_pool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

namespace vexa::http {

Status run_download_pool(std::size_t items, std::size_t workers, const CancelToken& token, const PoolWork& work) {
  if (auto ok = token.check_cancelled(); !ok) return ok;
  if (items == 0) return {};

  const CancelToken child = new_cancel_token();
  std::stop_callback follow(token.stop_token(), [&child] { child.set_cancelled(); });
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::optional<UserError> first;

  auto worker = [&] {
    for (;;) {
      if (child.is_cancelled()) return;
      const std::size_t item = next.fetch_add(1);
      if (item >= items) return;
      Status done = work(item, child);
      if (done) continue;
      {
        std::lock_guard lock(mutex);
        if (!first) first = std::move(done.error());
      }
      child.set_cancelled();
      return;
    }
  };

  const std::size_t count = std::min(items, std::max<std::size_t>(workers, 1));
  {
    std::vector<std::jthread> threads;
    threads.reserve(count - 1);
    for (std::size_t i = 1; i < count; ++i) {
      try {
        threads.emplace_back(worker);
      } catch (const std::system_error&) {
        break;  // fewer workers than asked still finish the queue
      }
    }
    worker();  // the calling thread is one of the workers
  }
  if (first) return fail(std::move(*first));
  if (token.is_cancelled()) return fail(cancelled_error());
  return {};
}

}  // namespace vexa::http
