#pragma once
#include <cstdint>
#include <optional>

namespace vexa::platform {

// The machine's physical memory in bytes, or none when the system cannot tell.
std::optional<std::uint64_t> physical_memory_bytes();

}  // namespace vexa::platform
