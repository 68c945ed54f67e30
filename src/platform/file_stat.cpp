#include "platform/file_stat.h"

#include <sys/stat.h>

#include <cerrno>

namespace vexa::platform {

namespace {

FileStat from_stat(const struct stat& st) {
  FileStat out;
  if (S_ISREG(st.st_mode)) out.type = FileStat::Type::regular;
  else if (S_ISDIR(st.st_mode)) out.type = FileStat::Type::directory;
  else if (S_ISLNK(st.st_mode)) out.type = FileStat::Type::symlink;
  out.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  out.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out.mtime_nsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return out;
}

}  // namespace

std::expected<FileStat, std::error_code> stat_no_follow(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return from_stat(st);
}

std::expected<FileStat, std::error_code> stat_follow(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return from_stat(st);
}

}  // namespace vexa::platform
