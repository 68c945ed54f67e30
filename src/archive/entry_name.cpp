/*
 * Turns stored archive entry names into checked relative paths, and records per archive whether
 * each path is a file or a folder. archive_entry_path validates a name and strips its leading
 * folders. EntryKinds::add then registers the result and every folder above it under a key that is
 * case-folded when the platform ignores letter case. A path therefore cannot end up as both a file
 * and a folder.
 */
#include "archive/entry_name.h"

#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <utf8proc.h>

#include "paths/paths.h"

namespace vexa::archive {

namespace {

constexpr const char* kUnsafeTitle = "Небезопасный путь в архиве";

UserError bad_name(std::string_view name) {
  return user_error(ErrorCode::manifest_invalid, kUnsafeTitle, fmt::format("Недопустимый путь «{}».", name));
}

// Unicode case folding, as a case-insensitive file system compares names.
std::string fold_case(std::string_view text) {
  utf8proc_uint8_t* out = nullptr;
  const auto n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &out, static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_STABLE));
  // A negative result from utf8proc, as on invalid UTF-8, falls back to ASCII-only lowering, so a
  // key is still produced.
  if (n < 0) return paths::ascii_lower(text);
  std::string folded(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  // utf8proc_map allocates its output with malloc, so the buffer is freed once it has been copied.
  std::free(out);
  return folded;
}

}  // namespace

Result<std::optional<EntryPath>> archive_entry_path(std::string_view name, std::uint64_t strip) {
  const std::string_view stored = name;
  const bool folder = name.ends_with('/');
  if (folder) name.remove_suffix(1);
  // A bare "/" or an empty name gives none, so the entry is skipped rather than refused.
  if (name.empty()) return std::optional<EntryPath>{};
  if (name.find('\\') != std::string_view::npos || name.starts_with('/')) return fail(bad_name(stored));

  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto slash = name.find('/', start);
    // On the last part slash is npos, and substr clamps to the rest of the name. Empty parts, as
    // in "a//b", are kept for check_relative_path to judge.
    parts.push_back(name.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (auto part : parts)
    if (part == "." || part == "..") return fail(bad_name(stored));
  // With strip 1, "top/" leaves one part and is skipped, while "top/bin/java" becomes "bin/java".
  if (parts.size() <= strip) return std::optional<EntryPath>{};

  std::string joined;
  for (std::size_t i = static_cast<std::size_t>(strip); i < parts.size(); ++i) {
    if (i > strip) joined += '/';
    joined += parts[i];
  }
  if (auto reason = paths::check_relative_path(joined))
    return fail(user_error(ErrorCode::manifest_invalid, kUnsafeTitle, fmt::format("Путь «{}»: {}.", stored, *reason)));
  return std::optional<EntryPath>(EntryPath{std::move(joined), folder});
}

EntryKinds::EntryKinds(const platform::Platform& platform) : fold_case_(platform.case_insensitive_paths) {}

std::string EntryKinds::key(std::string_view path) const { return fold_case_ ? fold_case(path) : std::string(path); }

Status EntryKinds::add(std::string_view name, std::string_view path, bool folder) {
  auto clash = [&] {
    return fail(user_error(ErrorCode::manifest_invalid, kUnsafeTitle,
                           fmt::format("Путь «{}» в архиве указан и как файл, и как папка.", name)));
  };
  const std::string full = key(path);
  // Every folder above the entry is a folder.
  for (auto slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1)) {
    // For "a/b/c" the keys "a" and "a/b" are stored as folders; a prefix stored earlier as a file
    // is a clash.
    auto [it, added] = folder_by_path_.try_emplace(full.substr(0, slash), true);
    if (!it->second) return clash();
  }
  // try_emplace keeps the first kind seen, so a duplicate of the same kind passes and a different
  // kind is a clash.
  auto [it, added] = folder_by_path_.try_emplace(full, folder);
  if (it->second != folder) return clash();
  return {};
}

}  // namespace vexa::archive
