#pragma once
// Threads started without exceptions: the system's refusal (no memory for a stack, the
// process's thread limit) comes back as a value for the caller to turn into its own
// error, since an exception escaping a thread's start or its body ends the process.
#include <expected>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

namespace vexa::platform {

using ThreadStart = std::expected<std::thread, std::error_code>;
// How a component starts its threads; tests put one in place that refuses, as the
// system would.
using ThreadStarter = std::function<ThreadStart(std::function<void()> body)>;

// Starts `body` on a new thread, or says why the system refused. `body` is dropped
// unrun when it is refused.
ThreadStart start_thread(std::function<void()> body);

// The text of the exception being handled: call it inside a catch block.
std::string escaped_text();

}  // namespace vexa::platform
