#pragma once
// The folders of one extraction, each checked and created once.
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>

#include "error/user_error.h"
#include "platform/file_stat.h"

namespace vexa::archive {

class TargetFolder {
 public:
  explicit TargetFolder(std::filesystem::path root) : root_(std::move(root)) {}

  // Before anything is created, the nearest existing folder on the way must resolve to
  // the root or inside it: a link left in the target cannot lead the files elsewhere.
  Status ensure_folder(const std::filesystem::path& folder);
  // The same, then the folder held open for files made relative to it: its descriptor,
  // valid until a call for another folder, or -1 when it cannot be opened.
  Result<int> open_folder(const std::filesystem::path& folder);

 private:
  std::filesystem::path root_;
  std::unordered_set<std::string> known_;
  std::filesystem::path open_path_;
  std::optional<platform::FolderHandle> open_;
};

}  // namespace vexa::archive
