#pragma once
// Something made to happen between two steps of the code under test, at a chosen moment
// instead of by luck: right after a resolution of a path, or right after a folder was
// opened for its listing (a folder swapped for a link between a resolution or a listing
// and what is done next). The program that links this takes realpath and fdopendir over
// for itself (std::filesystem::canonical resolves through realpath; a listing through a
// folder's handle opens with fdopendir): unarmed they are the system's calls, armed the
// next call runs the test's action once it has done its work.
#include <functional>

namespace vexa::test {

// From now on, in this process, the next realpath runs `action` right after it resolved
// (once; later calls are the system's alone).
void after_next_realpath(std::function<void()> action);

// The same for the next fdopendir: `action` runs once the listing holds its folder.
void after_next_listing_opens(std::function<void()> action);

}  // namespace vexa::test
