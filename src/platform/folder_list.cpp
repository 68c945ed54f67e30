/*
 * Lists a folder through readdir, taking each entry's type from the listing and reading metadata
 * only when the listing leaves it unknown. Both entry points end in list_open, whose DIR stream is
 * closed when it goes away.
 */
#include "platform/folder_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vexa::platform {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

EntryType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::regular;
  if (S_ISDIR(mode)) return EntryType::directory;
  if (S_ISLNK(mode)) return EntryType::symlink;
  return EntryType::other;
}

bool list_open(const Dir& d, const std::function<void(std::string_view, EntryType)>& fn) {
  if (!d) return false;
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is cleared first to tell the
    // two apart.
    errno = 0;
    const dirent* entry = ::readdir(d.get());
    if (!entry) return errno == 0;
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    EntryType type = EntryType::other;
    switch (entry->d_type) {
      case DT_REG:
        type = EntryType::regular;
        break;
      case DT_DIR:
        type = EntryType::directory;
        break;
      case DT_LNK:
        type = EntryType::symlink;
        break;
      case DT_UNKNOWN: {
        struct stat st {};
        // An entry that vanished since it was listed is skipped rather than reported.
        if (::fstatat(::dirfd(d.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = type_of_mode(st.st_mode);
        break;
      }
      default:
        break;
    }
    fn(name, type);
  }
}

}  // namespace

bool list_folder(const std::filesystem::path& dir, const std::function<void(std::string_view, EntryType)>& fn) {
  return list_open(Dir(::opendir(dir.c_str())), fn);
}

bool list_folder(const FolderHandle& folder, const std::function<void(std::string_view, EntryType)>& fn) {
  int fd;
  do {
    // A fresh descriptor of the same folder, so the stream starts from the top and closing it
    // leaves the handle's own descriptor open.
    fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  Dir d(::fdopendir(fd));
  // fdopendir did not take the descriptor, so it is closed here; list_open then reports false.
  if (!d) ::close(fd);
  return list_open(d, fn);
}

}  // namespace vexa::platform
