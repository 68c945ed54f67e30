/*
 * Reads total RAM through sysinfo and turns it into whole MiB with a floor and a fallback.
 */
#include "platform/sysinfo.h"

#include <sys/sysinfo.h>

namespace vexa::platform {

std::optional<std::uint64_t> physical_memory_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  // totalram counts in units of mem_unit bytes; a zero unit is taken as 1.
  const auto unit = static_cast<std::uint64_t>(info.mem_unit == 0 ? 1 : info.mem_unit);
  return static_cast<std::uint64_t>(info.totalram) * unit;
}

std::uint64_t memory_mb_from_bytes(std::optional<std::uint64_t> bytes) {
  constexpr std::uint64_t failed_query_mb = 16384;
  constexpr std::uint64_t floor_mb = 2048;
  if (!bytes) return failed_query_mb;
  const std::uint64_t mb = *bytes / (1024 * 1024);
  // For example, 1536 MiB comes out as 2048.
  return mb <= floor_mb ? floor_mb : mb;
}

std::uint64_t total_memory_mb() { return memory_mb_from_bytes(physical_memory_bytes()); }

}  // namespace vexa::platform
