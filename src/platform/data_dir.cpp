/*
 * Finds the user's home folder and per-user data folder. Absolute environment values win, and the
 * password database is the fallback for the home folder.
 */
#include "platform/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vexa::platform {

namespace {
// Unset, empty and relative values all give none.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // the XDG rules ignore relative values
  return p;
}
}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (auto h = absolute_env("HOME")) return h;
  // sysconf returns -1 when the system sets no limit, so a fixed buffer size is used in that case.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* out = nullptr;
  // getpwuid_r can return 0 with out null when no entry exists, so both are checked. A home that
  // is not absolute is refused, just like a relative HOME.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out != nullptr && out->pw_dir != nullptr &&
      out->pw_dir[0] == '/')
    return std::filesystem::path(out->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> data_dir() {
  if (auto x = absolute_env("XDG_DATA_HOME")) return *x / "VexaLauncher";
  if (auto h = home_dir()) return *h / ".local" / "share" / "VexaLauncher";
  return std::nullopt;
}

}  // namespace vexa::platform
