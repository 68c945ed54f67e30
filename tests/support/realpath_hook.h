#pragma once
// Something made to happen between a resolution of a path and what the code does next,
// at a chosen moment instead of by luck. The program that links this takes realpath over
// for itself (std::filesystem::canonical resolves through it): unarmed it is the
// system's call, armed the next resolution runs the test's action once it has resolved.
#include <functional>

namespace vexa::test {

// From now on, in this process, the next realpath runs `action` right after it resolved
// (once; later calls are the system's alone).
void after_next_realpath(std::function<void()> action);

}  // namespace vexa::test
