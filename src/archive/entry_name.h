#pragma once
// The rules for the names of archive entries: what may be written where, and which
// entries are skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "error/user_error.h"
#include "platform/platform.h"

namespace vexa::archive {

// Where an entry goes: a "/"-separated path relative to the target, and whether the
// entry is a folder (its name ended with "/").
struct EntryPath {
  std::string path;
  bool folder = false;
  bool operator==(const EntryPath&) const = default;
};

// Checks one stored entry name and drops `strip` leading folders. None: skip the entry
// (an empty name, or one that names only dropped folders). Names with "\", a leading
// "/", or a "." or ".." part anywhere are refused, as is a remaining path that the
// path rules refuse.
Result<std::optional<EntryPath>> archive_entry_path(std::string_view name, std::uint64_t strip);

// What each path of one archive turned out to be, so that a path used as a file by one
// entry and as a folder by another (itself, or as the parent of a later entry) is
// refused instead of failing half-way or replacing one by the other. Paths that the
// platform's file system takes as one (letter case on Windows) count as one.
class EntryKinds {
 public:
  explicit EntryKinds(const platform::Platform& platform = platform::host_platform());
  // `name` is the stored name, for the message.
  Status add(std::string_view name, std::string_view path, bool folder);

 private:
  std::string key(std::string_view path) const;
  bool fold_case_;
  std::unordered_map<std::string, bool> folder_by_path_;
};

}  // namespace vexa::archive
