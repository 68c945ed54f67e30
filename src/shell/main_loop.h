#pragma once

#include <functional>

namespace vexa::shell {

// Queues `fn` to run on the thread that runs the default main loop (the window's thread),
// from any thread. It never runs in place, not even on that thread.
void invoke_on_main(std::function<void()> fn);

}  // namespace vexa::shell
