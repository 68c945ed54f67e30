#pragma once
// A folder's entries with the type the listing itself gives (no metadata read per entry
// where the file system tells the type; where it does not, the entry is looked at
// without following a link). For walks over folders of thousands of files.
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/file_stat.h"

namespace vexa::platform {

enum class EntryType { regular, directory, symlink, other };

// Calls `fn` for every entry but "." and "..", in the listing's order. False when the
// folder cannot be opened, or when reading it fails on the way (the entries before that
// were given).
bool list_folder(const std::filesystem::path& dir,
                 const std::function<void(std::string_view name, EntryType type)>& fn);
// The same for the folder a handle holds (a listing of its own each time, from the top).
bool list_folder(const FolderHandle& folder, const std::function<void(std::string_view name, EntryType type)>& fn);

}  // namespace vexa::platform
