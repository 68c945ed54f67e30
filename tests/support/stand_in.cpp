/*
 * Writes executable shell scripts to disk and looks programs up along PATH the way a shell does,
 * taking the first entry that is an executable regular file.
 */
#include "support/stand_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vexa::test {

std::filesystem::path write_script(const std::filesystem::path& path, std::string_view body) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  const std::string text = "#!/bin/sh\n" + std::string(body) + "\n";
  // Close-on-exec, so that no child started meanwhile keeps the script open for writing
  // (which would make starting it fail with ETXTBSY).
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  // A failed open or a short write aborts the whole test program rather than leaving a partial
  // script behind.
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::fchmod(fd, 0755);
  ::close(fd);
  return path;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  // An unset PATH is read as empty, so nothing is found.
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const auto dir = dirs.substr(0, colon);
    // An empty entry, as in "a::b" or after a leading colon, is skipped rather than read as the
    // current folder.
    if (!dir.empty()) {
      auto candidate = std::filesystem::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace vexa::test
