/*
 * Unpacks a whole archive below a target folder in a single pass over the Reader. Each entry name
 * is normalised and checked, and folders and regular files are written at once through
 * TargetFolder and the reader. Link entries are only queued. After the pass, queued links become
 * copies of files already written, resolved in rounds, and their bytes count against the same
 * total limit as the unpacked bytes.
 */
#include "archive/extract.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "archive/entry_name.h"
#include "archive/file_out.h"
#include "archive/target_folder.h"
#include "fsutil/fsutil.h"
#include "paths/paths.h"
#include "platform/os_error.h"

namespace vexa::archive {

namespace fs = std::filesystem;

namespace {

// Splits a "/"-separated path into its parts.
std::vector<std::string_view> split_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

fs::path below(const fs::path& root, std::string_view relative) {
  fs::path out = root;
  for (auto part : split_parts(relative)) out /= part;
  return out;
}

// Where a symbolic link at `link_path` (relative to the target) points, when that is a
// relative place inside the target that the path rules accept; none otherwise.
std::optional<std::string> symlink_destination(std::string_view link_path, std::string_view text) {
  // Absolute link texts and texts containing a backslash give none before any resolving.
  if (text.empty() || text.starts_with('/') || text.find('\\') != std::string_view::npos) return std::nullopt;
  auto parts = split_parts(link_path);
  // The link's own name is dropped so resolution starts at its folder: link "a/b/L" with text
  // "../c/L" goes [a,b], then [a], then "a/c/L".
  parts.pop_back();
  for (auto part : split_parts(text)) {
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (parts.empty()) {
      // A ".." that would climb above the target gives none.
      return std::nullopt;
    } else {
      parts.pop_back();
    }
  }
  std::string joined;
  for (auto part : parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // A text resolving to the target itself (empty) is refused, as is any path for which
  // check_relative_path gives a reason.
  if (joined.empty() || paths::check_relative_path(joined)) return std::nullopt;
  return joined;
}

UserError link_error(Format format, std::string_view name) {
  return user_error(ErrorCode::manifest_invalid, "Символическая ссылка в архиве",
                    format == Format::zip ? fmt::format("Архив содержит символическую ссылку «{}».", name)
                                          : fmt::format("Запрещённая ссылка «{}».", name));
}

}  // namespace

ReaderErrors runtime_reader_errors(Format format) {
  ReaderErrors errors;
  errors.code = ErrorCode::integrity;
  errors.unreadable = {"Повреждённый архив Java"};
  // A tar stream that breaks off inside is as damaged as one that does not start.
  errors.entry = format == Format::zip ? Wording{"Ошибка чтения ZIP"} : Wording{"Повреждённый архив Java"};
  return errors;
}

Status extract_archive(const fs::path& archive, const fs::path& target, Format format, std::uint64_t strip,
                       const CancelToken& token, const Limits& limits) {
  // Cancellation is checked before anything is created on disk.
  if (auto c = token.check_cancelled(); !c) return c;
  const fs::path root = paths::absolute_normalized(target);
  if (auto made = fsutil::ensure_dir(root); !made) return made;
  auto reader = Reader::open(archive, format, runtime_reader_errors(format), limits);
  if (!reader) return fail(reader.error());

  TargetFolder folders(root);
  EntryKinds kinds;
  struct Written {
    fs::path out;
    std::uint32_t mode;
  };
  // Each written file is kept with its output path and mode, so a link can be served as a copy of
  // it by its relative path.
  std::unordered_map<std::string, Written> files;  // by path relative to the target
  struct Link {
    std::string name;
    std::string path;
    std::string destination;
  };
  // Links wait until the end, because the entry they point to may come later in the archive.
  std::vector<Link> links;

  for (;;) {
    auto next = reader->next(token);
    if (!next) return fail(next.error());
    if (!*next) break;
    const Entry& entry = **next;
    std::string name = entry.name;
    // Only in tar are backslashes turned into "/"; in zip they stay and archive_entry_path refuses
    // the name.
    if (format == Format::tar_gz) std::replace(name.begin(), name.end(), '\\', '/');
    const bool is_link = entry.type == EntryType::symlink || entry.type == EntryType::hardlink;

    auto place = archive_entry_path(name, strip);
    // A failing link name is reported with link wording rather than the name error.
    if (!place) return fail(is_link ? link_error(format, name) : place.error());
    if (!*place) {
      // Unlike other entries, a link naming only stripped folders is refused, not skipped.
      if (is_link) return fail(link_error(format, name));
      continue;
    }
    const fs::path out = below(root, (*place)->path);
    // The joined filesystem path is checked again against root, beyond the name rules.
    if (!paths::is_within(root, out))
      return fail(user_error(ErrorCode::manifest_invalid, "Небезопасный путь в архиве", name));

    if (is_link) {
      // Runtime images link their licence files to one copy. A link to a file of this
      // same archive is unpacked as a copy of that file, so no link ever lands on disk;
      // any other link is refused.
      std::optional<std::string> destination;
      if (entry.type == EntryType::symlink) {
        destination = symlink_destination((*place)->path, entry.link_target);
      } else {
        // A hard link's target is a stored entry name, so it gets the same backslash replacement
        // and strip; a folder or skipped target leaves no destination.
        std::string stored = entry.link_target;
        if (format == Format::tar_gz) std::replace(stored.begin(), stored.end(), '\\', '/');
        auto hard = archive_entry_path(stored, strip);
        if (hard && *hard && !(*hard)->folder) destination = (*hard)->path;
      }
      if ((*place)->folder || !destination) return fail(link_error(format, name));
      // The link's place is registered as a file now, so a later entry using it as a folder
      // clashes.
      if (auto added = kinds.add(name, (*place)->path, false); !added) return added;
      links.push_back({name, (*place)->path, std::move(*destination)});
      continue;
    }

    // A name ending in "/" makes a folder whatever type the entry declares.
    const bool folder = (*place)->folder || entry.type == EntryType::folder;
    if (!folder && entry.type != EntryType::file) continue;  // devices, FIFOs
    if (auto added = kinds.add(name, (*place)->path, folder); !added) return added;
    if (folder) {
      if (auto made = folders.ensure_folder(out); !made) return made;
      continue;
    }
    if (auto made = folders.ensure_folder(out.parent_path()); !made) return made;
    const auto mode = file_mode_for(entry.executable());
    auto copied = reader->copy_to_file(out, mode, std::nullopt, std::nullopt, token);
    if (!copied) return fail(copied.error());
    // The mode is kept so link copies get the same permission bits.
    files[(*place)->path] = {out, mode};
  }

  // Links in rounds, so that a link to a link is served once its own link was.
  std::uint64_t copied_bytes = 0;
  // Rounds stop once all links are served or a round serves none. With A→B queued before B→F,
  // round one serves only B and round two serves A.
  for (bool progress = true; !links.empty() && progress;) {
    progress = false;
    for (auto it = links.begin(); it != links.end();) {
      const auto source = files.find(it->destination);
      if (source == files.end()) {
        ++it;
        continue;
      }
      std::error_code ec;
      const auto size = fs::file_size(source->second.out, ec);
      if (ec) return fail(user_error_from_io(ec));
      copied_bytes += size;
      // Copies add to the reader's unpacked bytes, so links cannot push the output past
      // max_total_bytes.
      if (reader->bytes_unpacked() + copied_bytes > limits.max_total_bytes)
        return fail(archive_too_large_error(limits.max_total_bytes));
      const fs::path out = below(root, it->path);
      if (auto made = folders.ensure_folder(out.parent_path()); !made) return made;
      const Written written = source->second;
      if (auto c = copy_file_contents(written.out, out, written.mode, token); !c) return c;
      // The copy is recorded so links pointing at this link can be served later in this round or
      // the next.
      files[it->path] = {out, written.mode};
      it = links.erase(it);
      progress = true;
    }
  }
  // Leftover links point outside the written files or at each other; the first one names the
  // failure.
  if (!links.empty()) return fail(link_error(format, links.front().name));
  return {};
}

}  // namespace vexa::archive
