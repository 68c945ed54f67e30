/*
 * Multiplies the total RAM count by its unit size, widened to 64 bits first.
 */
#include "platform/memory.h"

#include <sys/sysinfo.h>

namespace vexa::platform {

std::optional<std::uint64_t> physical_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace vexa::platform
