#pragma once
// A bounded pool of download workers over one queue. Up to `workers` threads take the
// items 0, 1, 2, ... in turn and run `work` on each; a worker stops at its first
// failure, and that failure cancels the rest through a child of the caller's token, so
// no worker starts another item and running transfers stop. Progress stays with the
// caller: `work` reports however its caller paces its reports.
#include <cstddef>
#include <functional>

#include "error/cancel.h"
#include "error/user_error.h"

namespace vexa::http {

// Runs one item; `token` is set once the caller cancels or another item has failed.
using PoolWork = std::function<Status(std::size_t item, const CancelToken& token)>;

// Success once every item succeeded. Otherwise the first failure in time; "cancelled"
// when the caller's token was set first. Returns after every worker has stopped.
// A worker count of 0 counts as 1; never more workers than items.
Status run_download_pool(std::size_t items, std::size_t workers, const CancelToken& token, const PoolWork& work);

}  // namespace vexa::http
