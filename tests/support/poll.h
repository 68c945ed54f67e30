#pragma once
// Waiting for something another thread or process does, with a deadline: a wait that
// never ends would hang the test run instead of failing the one test.
#include <chrono>
#include <thread>

#include "support/time_scale.h"

namespace vexa::test {

// Asks `done` until it answers true or `limit` (stretched under the sanitizers) has
// passed; answers its last word.
template <class Condition>
bool poll_until(Condition&& done, std::chrono::steady_clock::duration limit = std::chrono::seconds(30),
                std::chrono::steady_clock::duration step = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + scaled(limit);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace vexa::test
