/*
 * Names the system's time zone by following the localtime link. The part after its last
 * "zoneinfo/" becomes the name only when it is made of plain characters and names, under zoneinfo,
 * the very same regular file. settle_time_zone stores that name as TZ among the environment
 * module's own variables, and time_zone_settled looks for TZ among them.
 */
#include "platform/time_zone.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "platform/environment.h"

namespace vexa::platform {

namespace {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {};
  struct stat sb {};
  // stat follows links, so comparing device and inode matches however many links lead to the zone
  // file; a failed stat on either path counts as not the same.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Zone names are made of these (Europe/Moscow, Etc/GMT+3, America/Port-au-Prince).
bool plain_zone_name(const std::string& name) {
  // A leading or trailing slash, ".." or "//" is refused, so the name stays a path below the
  // zoneinfo folder.
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  if (name.find("..") != std::string::npos || name.find("//") != std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
           c == '-' || c == '+';
  });
}

}  // namespace

std::optional<std::string> system_zone_name(const std::filesystem::path& localtime,
                                            const std::filesystem::path& zoneinfo) {
  std::error_code ec;
  // A localtime that is a plain copy rather than a link fails here and gets no name.
  const std::filesystem::path target = std::filesystem::read_symlink(localtime, ec);
  if (ec) return std::nullopt;
  const std::string text = target.generic_string();
  // A link to /usr/share/zoneinfo/Europe/Moscow gives Europe/Moscow; the 9 skips "zoneinfo/"
  // itself.
  const auto at = text.rfind("zoneinfo/");
  if (at == std::string::npos) return std::nullopt;
  std::string name = text.substr(at + 9);
  if (!plain_zone_name(name) || !same_file(localtime, zoneinfo / name)) return std::nullopt;
  return name;
}

void settle_time_zone() {
  // A TZ or TZDIR already set is left alone.
  if (std::getenv("TZ") != nullptr || std::getenv("TZDIR") != nullptr) return;
  auto name = system_zone_name();
  if (!name) return;
  (void)add_own_variable("TZ", *name);
}

bool time_zone_settled() { return std::ranges::find(own_variable_names(), "TZ") != own_variable_names().end(); }

}  // namespace vexa::platform
