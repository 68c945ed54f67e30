#pragma once
// While TZ is unset, the C library looks at /etc/localtime again on every conversion to
// local time; libarchive converts every zip entry's time, twice, so a pack archive of
// many small files pays two file look-ups per entry. Naming, once at start, the zone the
// system already uses saves them and changes no local time.
#include <filesystem>
#include <optional>
#include <string>

namespace vexa::platform {

// The name TZ can give the system's zone: where `localtime` is a link into the
// `zoneinfo` folder, the path below it, when that names the very same file. None when
// the system's zone cannot be named so.
std::optional<std::string> system_zone_name(const std::filesystem::path& localtime = "/etc/localtime",
                                            const std::filesystem::path& zoneinfo = "/usr/share/zoneinfo");

// Sets TZ to system_zone_name() when neither TZ nor TZDIR is set. Call it before any
// thread starts: the environment is not safe to change while others read it.
void settle_time_zone();

// Whether settle_time_zone set TZ: the programs the launcher starts get it unset again,
// as they would have without it.
bool time_zone_settled();

}  // namespace vexa::platform
