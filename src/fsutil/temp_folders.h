#pragma once
// A temporary file beside a target (an atomic write's, a download's on its way over an
// existing file) outlives a kill of its process: a new file not yet renamed, or the old
// file that a swap of names left under the temporary name until its removal a moment
// later. So each folder of the launcher's own where a process makes them is first put on
// a record of that process (process_records.h), in one folder of the data folder, and
// the next start sweeps, in the folders on the lists of processes that have ended, the
// temporary files those very processes made there.
//
// Only folders inside the launcher's own folders (the roots: the data folder, the
// installation folder) are listed, as their links resolve: absolute, without "..", the
// real folder inside a root's real folder. A start sweeps a listed folder only when it
// reaches it from a root's folder name by name without following a link, so a folder
// made a link since it was listed leads nowhere. A folder the player chose (where a
// report is saved) is never listed, so nothing there is ever swept by a list.
#include <filesystem>
#include <vector>

namespace vexa::fsutil {

// This process lists the folders inside `roots` where it makes temporary files, on a
// list in `lists` (made, in a folder that exists, with the first folder) named after
// this moment: a list sweeps only files named after it. An empty `lists` stops the
// listing. A process that lists nothing, or nothing in a folder, never replaces a file
// there by swapping names (replace_file renames over it instead).
void list_temp_folders_in(const std::filesystem::path& lists, std::vector<std::filesystem::path> roots);

// One more of the launcher's own folders for this process to list folders in (the
// installation folder, once the settings name it).
void add_temp_folder_root(const std::filesystem::path& root);

// Puts `folder` on this process's list unless it is on it already. True once it is on
// the list; false when this process lists nothing, the folder lies outside the roots,
// or the list has stopped: it could not be made, a write to it failed (so an entry cut
// short stays its last), or it was ended. The answer for a folder is kept, so a folder
// costs one resolution of its path.
bool list_temp_folder(const std::filesystem::path& folder);

// For a start: sweeps each folder inside `roots` (as given or as they resolve) that the
// lists in `lists` of processes that have ended name, once however many name it, for the
// temporary files those processes made (sweep_temp_files_of); then removes those lists.
// A list that cannot be read, or is larger than any launcher writes, is removed
// unswept. Never fails.
void sweep_listed_temp_folders(const std::filesystem::path& lists, const std::vector<std::filesystem::path>& roots);

// At a normal end, when nothing writes any more: removes this process's list, which no
// start needs then; nothing is listed afterwards.
void end_temp_folder_list();

}  // namespace vexa::fsutil
