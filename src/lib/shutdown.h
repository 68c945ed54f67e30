#pragma once
// The end of the process: work still running is told to stop and given a bounded time
// to end, so that what it writes is finished or left resumable, instead of the process
// ending under it.
#include <chrono>

#include "commands/app_state.h"
#include "commands/executor.h"

namespace vexa {

inline constexpr std::chrono::milliseconds kShutdownWait{5000};

// Cancels every pack operation and the launcher's own download, then waits up to
// `limit` for the operations to end and the executor's tasks to finish. Games that run
// are left running. Once the work has ended, this process's list of folders with
// temporary files, kept for a start after a kill of it, is removed. The log tells what
// was cancelled and whether everything ended in time. True when it did.
bool finish_running_work(const AppState& state, const TaskExecutor& executor,
                         std::chrono::milliseconds limit = kShutdownWait);

}  // namespace vexa
