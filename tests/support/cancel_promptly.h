#pragma once
// Cancels a running job and hands back what it ended with, failing the test when it
// took longer than a fraction of a second to notice.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "error/cancel.h"

namespace vexa::test {

template <class T>
T cancel_promptly(const CancelToken& token, std::future<T>& job,
                  std::chrono::milliseconds bound = std::chrono::milliseconds(2000)) {
  const auto start = std::chrono::steady_clock::now();
  token.set_cancelled();
  T result = job.get();
  EXPECT_LT(std::chrono::steady_clock::now() - start, bound) << "the job did not stop promptly";
  return result;
}

}  // namespace vexa::test
