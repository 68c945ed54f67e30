#pragma once
// The launcher's small file toolkit. Every JSON file it keeps is written atomically
// (temporary file beside the target, flushed, renamed over it) and read back with
// read_json_if_present.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/clock.h"
#include "error/user_error.h"
#include "fsutil/process_records.h"
#include "platform/file_io.h"
#include "platform/file_stat.h"

namespace vexa {
class Logger;
}

namespace vexa::fsutil {

namespace fs = std::filesystem;
using platform::FileAccess;
using platform::Links;
using platform::Oversize;
using platform::ReadMode;

// Creates the folder and every missing parent; an existing folder is success.
Status ensure_dir(const fs::path& dir);

// Removes the temporary files that the atomic writes leave beside `target` (named as
// temp_path_for names them) when the process that made them no longer runs, as after a
// kill; those of running processes stay. sweep_stale_temp_files_in does the same for
// the temporary files of every target in `dir`. Links and folders are left alone.
// Never fails.
void sweep_stale_temp_files(const fs::path& target);
void sweep_stale_temp_files_in(const fs::path& dir);
// The same for temporary folders (named as temp_path_for names them) in `dir`, each
// removed with its whole tree. A folder that stays (something in it cannot be removed)
// is one warning of `scope` in the log, naming the first entry that stayed and why.
void sweep_stale_temp_folders_in(const fs::path& dir, Logger& logger, std::string_view scope);
// Removes the temporary files in the folder held as `dir` that the processes `writers`
// made since their stamps: "{name}.{pid}.{nanos}.tmp" with one of their identifiers and a
// time no earlier than that writer's stamp, so neither the files of an earlier process
// that had the same identifier nor anything else of that form. A file whose identifier
// runs a process now that began before the file's time stays, and so do links and
// folders. Never fails.
void sweep_temp_files_of(const platform::FolderHandle& dir, std::span<const ProcessStamp> writers);
// Whether a file or folder name is that of a temporary one.
bool is_temp_name(std::string_view name);

// Moves `source` over `target`; the target is left either unchanged or complete. A
// source under a temporary name in a folder this process lists (temp_folders.h) swaps
// names with an existing file, which is then removed; otherwise it is renamed over it.
// Renames are retried with short pauses while another program holds the target.
// The pauses between attempts (80 to 400 ms) go through `clock`. When every rename is
// refused, the source is copied beside the target and that copy renamed over it, so
// the old target stays whole until the new content is complete.
Status replace_file(const fs::path& source, const fs::path& target);
Status replace_file(const fs::path& source, const fs::path& target, const Clock& clock);

// "{name}.{pid}.{nanos}.tmp" beside the target ("data" when the target has no usable
// file name); the nanosecond count never repeats within this process.
fs::path temp_path_for(const fs::path& target);

// Pretty JSON (two blanks), members in the order the record declares them, non-ASCII
// characters as they are, no final line break.
std::string to_pretty_json(const nlohmann::ordered_json& value);
// Invalid UTF-8 in a text becomes U+FFFD here; write_json_atomic refuses it instead.
enum class JsonLayout : std::uint8_t { pretty, compact };
Status write_json_atomic(const fs::path& target, const nlohmann::ordered_json& value,
                         FileAccess access = FileAccess::shared, JsonLayout layout = JsonLayout::pretty);
// Writes raw bytes the same atomic way (temporary file, flush, rename). FileAccess::
// owner_only gives the file mode 0600, for files that hold secrets. The folder is put on
// this process's list of folders with temporary files first (temp_folders.h).
Status write_file_atomic(const fs::path& target, std::string_view bytes, FileAccess access = FileAccess::shared);

// Size caps of whole-file reads: the data folder's small JSON stores and records, and
// the larger data files (caches, version files, an instance's state and manifest).
inline constexpr std::uint64_t kMaxStoreFileBytes = 16ull << 20;
inline constexpr std::uint64_t kMaxDataFileBytes = 128ull << 20;

// The whole content of a regular file of at most `max_bytes`. Anything else (a FIFO,
// a device, a folder, a link to one of them, a larger file) is refused at once,
// unread, with a "filesystem" error that names the path. `mode` may take the first
// `max_bytes` of a larger file instead, and refuse a link at the path (as link_refusal
// words it).
Result<std::string> read_file_bounded(const fs::path& path, std::uint64_t max_bytes, ReadMode mode = {});
// The same, with none when nothing exists at the path.
Result<std::optional<std::string>> read_file_if_present(const fs::path& path, std::uint64_t max_bytes,
                                                        ReadMode mode = {});
// The same read for files of megabytes that are parsed once and let go.
Result<platform::FileBytes> read_large_file_bounded(const fs::path& path, std::uint64_t max_bytes);

// Reads and parses a JSON file with `parse` (text to record, or the reader's
// description of the problem). A missing file is no record and no error; a parse
// failure is "Ошибка чтения JSON" with "{path}: {description}".
template <class T>
using JsonParser = std::function<std::expected<T, std::string>(std::string_view)>;

UserError json_read_error(const fs::path& path, std::string_view description);

template <class T>
Result<std::optional<T>> read_json_if_present(const fs::path& path, std::uint64_t max_bytes,
                                              const JsonParser<T>& parse) {
  auto text = read_file_if_present(path, max_bytes);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<T>{};
  auto parsed = parse(**text);
  if (!parsed) return std::unexpected(json_read_error(path, parsed.error()));
  return std::optional<T>(std::move(*parsed));
}

// Refuses a path below `root` whose nearest existing folder resolves outside the root
// through a link, and a path that is itself a link.
Status ensure_inside_root(const fs::path& root, const fs::path& path);

// ensure_inside_root for many paths below one root: the root's canonical form and the
// folders already found inside it are remembered for the guard's life, so a tree of
// thousands of files costs one resolution per folder. Keep a guard for one pass over
// the tree; a folder replaced by a link during that pass is not seen again.
class RootGuard {
 public:
  explicit RootGuard(fs::path root);

  // What ensure_inside_root(root, path) answers.
  Status check(const fs::path& path);
  // Only the first half: the nearest existing folder of the path resolves inside the
  // root (for callers that read the path's own metadata themselves).
  Status check_folder_of(const fs::path& path);
  // Whether a folder, given as the text of its path, was already found inside: then the
  // files directly in it need no check_folder_of of their own.
  bool known_inside(std::string_view folder) const { return inside_.contains(folder); }

 private:
  fs::path root_;
  std::optional<fs::path> canonical_root_;
  std::set<std::string, std::less<>> inside_;  // folders found inside
};

// The refusal of a path that is itself a symbolic link, as ensure_inside_root words it.
UserError link_refusal(const fs::path& path);

// Removes a folder tree or a single entry; a link is removed, never followed. Never fails.
void remove_path_if_present(const fs::path& path);

}  // namespace vexa::fsutil
