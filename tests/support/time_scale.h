#pragma once
// How much longer a test may wait for what it waits on. Code built with a sanitizer runs
// several times slower (ThreadSanitizer's ten times or more), so a wait that is ample in a
// plain build runs out there; the sanitizer script sets VEXA_TEST_TIME_SCALE to stretch
// them. Only a test's own waits scale: a limit of the product that a test checks stays as
// it is, and the test measures against it instead.
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string_view>

namespace vexa::test {

// The factor from VEXA_TEST_TIME_SCALE (a whole number from 1 to 100), 1 when unset or not
// such a number.
inline int time_scale() {
  static const int scale = [] {
    const char* text = std::getenv("VEXA_TEST_TIME_SCALE");
    if (!text) return 1;
    const std::string_view s(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || value < 1 || value > 100) return 1;
    return value;
  }();
  return scale;
}

// `wait` stretched by the factor above.
template <class Rep, class Period>
auto scaled(std::chrono::duration<Rep, Period> wait) {
  return wait * time_scale();
}

}  // namespace vexa::test
