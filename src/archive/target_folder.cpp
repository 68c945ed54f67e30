/*
 * Creates the folders of one extraction below the root, checking each against the root only when
 * neither it nor the root is already known, and keeps one folder open for making files relative to
 * it.
 */
#include "archive/target_folder.h"

#include "fsutil/fsutil.h"

namespace vexa::archive {

Status TargetFolder::ensure_folder(const std::filesystem::path& folder) {
  if (folder == root_ || known_.contains(folder.native())) return {};
  if (auto inside = fsutil::ensure_inside_root(root_, folder); !inside) return inside;
  if (auto made = fsutil::ensure_dir(folder); !made) return made;
  // Walks up inserting ancestors and stops at the first one already known, whose ancestors were
  // inserted earlier.
  for (std::filesystem::path f = folder; f != root_ && f.has_relative_path(); f = f.parent_path())
    if (!known_.insert(f.native()).second) break;
  return {};
}

Result<int> TargetFolder::open_folder(const std::filesystem::path& folder) {
  if (open_ && folder == open_path_) return open_->fd();
  if (auto made = ensure_folder(folder); !made) return fail(made.error());
  open_ = platform::FolderHandle::open(folder);
  open_path_ = folder;
  return open_ ? open_->fd() : -1;
}

}  // namespace vexa::archive
