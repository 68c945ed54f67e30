#pragma once
// The machine's physical memory. The query is a plain function value so that the
// stores and their tests can stand in a machine of any size, or a failing query.
#include <cstdint>
#include <functional>
#include <optional>

namespace vexa::platform {

// Physical memory in bytes as the system reports it; none when the query fails.
using MemoryQuery = std::function<std::optional<std::uint64_t>()>;

// The real query (sysinfo).
std::optional<std::uint64_t> physical_memory_bytes();

// Whole MiB of a query's answer, never below 2048; 16384 stands for a failed query.
std::uint64_t memory_mb_from_bytes(std::optional<std::uint64_t> bytes);

// The machine's memory in MiB, asking the system each time.
std::uint64_t total_memory_mb();

}  // namespace vexa::platform
