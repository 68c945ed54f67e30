#pragma once
// A temporary file beside a target (an atomic write's, a download's on its way over an
// existing file) outlives a kill of its process: a new file not yet renamed, or the old
// file that a swap of names left under the temporary name until its removal a moment
// later. Such files may lie in any folder the launcher writes to, and no later run looks
// at most of those folders again. So each folder where a process makes them is first
// put on a list of that process's own, kept in one folder of the data folder, and the
// next start sweeps every folder on the lists of processes that have ended.
#include <filesystem>

namespace vexa::fsutil {

// This process lists its folders in `lists` from now on (the folder is made, in a
// folder that exists, when the first one is listed); an empty path stops the listing. A
// process that lists nothing never replaces a file by swapping names (replace_file
// renames over it instead).
void list_temp_folders_in(const std::filesystem::path& lists);

// Puts `folder` on this process's list unless it is on it already. True once it is on
// the list; false when this process lists nothing or the list cannot be written.
bool list_temp_folder(const std::filesystem::path& folder);

// For a start: sweeps every folder on the lists in `lists` whose processes no longer run
// (sweep_stale_temp_files_in), then removes those lists. Never fails.
void sweep_listed_temp_folders(const std::filesystem::path& lists);

}  // namespace vexa::fsutil
