#pragma once
// A child process that ends with SIGKILL at a chosen system call, as a kill from outside
// would land there. The program that links this takes unlink over for itself: unarmed it
// is the system's call, armed the first unlink of a path the test picks kills the process
// before anything is removed.
#include <functional>
#include <string_view>

namespace vexa::test {

// From now on, in this process, an unlink of a path for which `when` is true kills it.
void kill_at_unlink(std::function<bool(std::string_view path)> when);

// Runs `body` in a child process of its own and waits for it: the status as waitpid
// gives it (the child exits with 0 when `body` returns). The calling process must run no
// other thread (it waits a few seconds for threads that are ending, then aborts): the
// child could wait for ever on a lock one held.
int run_in_child(const std::function<void()>& body);
// The same child, left running: its process identifier. The caller waits for it.
int start_child(const std::function<void()>& body);

}  // namespace vexa::test
