/*
 * Walks an installer zip entry by entry and routes each accepted file by its name. The two JSON
 * texts are read into memory, "maven/" files are copied below the shared libraries, and "data/"
 * files go into the work folder with a lookup key recorded for the processors. Every copy confirms
 * that its target stays inside its root before any folder is made. A second, simpler walk copies
 * out one named entry and stops at the first match.
 */
#include "minecraft_installer/installer_archive.h"

#include <algorithm>

#include <fmt/format.h>

#include "archive/file_out.h"
#include "archive/reader.h"
#include "fsutil/fsutil.h"
#include "log/logger.h"
#include "mc_version/path_piece.h"
#include "paths/paths.h"

namespace vexa::installer {

namespace fs = std::filesystem;

namespace {

// Caps each JSON text read from the jar at 16 MiB.
constexpr std::uint64_t kTextEntryLimit = 16ull << 20;

archive::ReaderErrors installer_errors() {
  return archive::ReaderErrors{.code = ErrorCode::minecraft_install,
                               .open = archive::Wording{"Не удалось открыть installer.jar"},
                               .unreadable = {"Повреждённый installer.jar"},
                               .entry = {"Ошибка чтения архива установщика"}};
}

Result<std::string> read_text(archive::Reader& reader, std::string_view name, const CancelToken& token) {
  auto text = reader.read_all(kTextEntryLimit, token);
  if (!text) return text;
  if (!paths::is_valid_utf8(*text))
    return fail(ErrorCode::minecraft_install, "Некорректный установщик",
                fmt::format("Файл {} в архиве установщика не в кодировке UTF-8.", name));
  return text;
}

// Copies the current entry to `file`, which must stay inside `root` (no link on the way).
Status copy_entry(archive::Reader& reader, const fs::path& root, const fs::path& file, const CancelToken& token) {
  // The root check comes before ensure_dir, so no folder is created for a path that would lead out
  // of `root`.
  if (auto inside = fsutil::ensure_inside_root(root, file); !inside) return inside;
  if (auto made = fsutil::ensure_dir(file.parent_path()); !made) return made;
  auto copied = reader.copy_to_file(file, archive::file_mode_for(false), std::nullopt, std::nullopt, token);
  if (!copied) return std::unexpected(copied.error());
  return {};
}

// "data/./x/client.lzma" -> "data/x/client.lzma": empty and "." pieces dropped.
std::string data_path(std::string_view name) {
  std::string out;
  std::size_t start = 0;
  // The `<=` lets the piece after the last '/' be read; at start == size the piece is empty and
  // dropped, and start then moves past the end. Trace: "data/./x/client.lzma" gives the pieces
  // data, ., x and client.lzma, and all but "." are kept.
  while (start <= name.size()) {
    // find gives npos when no '/' is left, and min turns that into the end of the name.
    const auto end = std::min(name.find('/', start), name.size());
    const auto piece = name.substr(start, end - start);
    if (!piece.empty() && piece != ".") {
      if (!out.empty()) out += '/';
      out += piece;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

Result<InstallerContents> read_installer_jar(const fs::path& installer, const fs::path& shared,
                                             const fs::path& work_dir, const CancelToken& token, Logger& logger) {
  auto reader = archive::Reader::open(installer, archive::Format::zip, installer_errors());
  if (!reader) return std::unexpected(reader.error());
  // Both roots are created up front, even when the jar carries no files for them.
  const fs::path libraries = shared / "libraries";
  for (const auto& root : {libraries, work_dir})
    if (auto made = fsutil::ensure_dir(root); !made) return std::unexpected(made.error());
  InstallerContents contents;
  for (;;) {
    if (auto ok = token.check_cancelled(); !ok) return std::unexpected(ok.error());
    auto entry = reader->next(token);
    if (!entry) return std::unexpected(entry.error());
    // An empty entry marks the end of the archive.
    if (!*entry) break;
    std::string name = (*entry)->name;
    // Backslashes become '/' before the checks, so "maven\..\x" is caught by the ".." test; that
    // test also passes over any name with two dots in a row, such as "a..jar".
    std::replace(name.begin(), name.end(), '\\', '/');
    if ((*entry)->type != archive::EntryType::file || name.ends_with('/') || name.find("..") != std::string::npos ||
        name.starts_with('/'))
      continue;

    // A later entry of either name replaces the text kept from an earlier one.
    if (name == "install_profile.json" || name == "version.json") {
      auto text = read_text(*reader, name, token);
      if (!text) return std::unexpected(text.error());
      (name == "install_profile.json" ? contents.install_profile : contents.version_json) = std::move(*text);
    } else if (name.starts_with("maven/") && name.size() > 6) {
      const std::string rest = name.substr(6);
      // A name the path rules refuse is logged and skipped, and the walk goes on.
      if (auto reason = paths::check_relative_path(rest)) {
        logger.log_warn("minecraft",
                        fmt::format("Пропущен файл установщика «{}»: {}", mc_version::shown_name(name), *reason));
        continue;
      }
      if (auto s = copy_entry(*reader, libraries, paths::library_path(shared, rest), token); !s)
        return std::unexpected(s.error());
    } else if (name.starts_with("data/")) {
      // relative keeps its "data/" head, so the entry lands at work_dir/data/...; the key recorded
      // below uses the name from before this cleanup.
      const std::string relative = data_path(name);
      if (auto reason = paths::check_relative_path(relative)) {
        logger.log_warn("minecraft",
                        fmt::format("Пропущен файл установщика «{}»: {}", mc_version::shown_name(name), *reason));
        continue;
      }
      const fs::path target = work_dir / fs::path(relative);
      if (auto s = copy_entry(*reader, work_dir, target, token); !s) return std::unexpected(s.error());
      // Example: "data/client.lzma" gets the key "/data/client.lzma", the form that
      // processor_variables looks for in a profile data value before swapping in this copy's path.
      contents.data_files["/" + name] = target;
    }
  }
  return contents;
}

Status extract_installer_entry(const fs::path& installer, std::string_view entry_name, const fs::path& target,
                               const CancelToken& token) {
  archive::ReaderErrors errors{.code = ErrorCode::minecraft_install,
                               .open = std::nullopt,
                               .unreadable = {"Повреждённый установщик Forge"},
                               .entry = {"Повреждённый установщик Forge"}};
  auto reader = archive::Reader::open(installer, archive::Format::zip, errors);
  if (!reader) return std::unexpected(reader.error());
  for (;;) {
    auto entry = reader->next(token);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return {};
    // Names are compared exactly, with no '\' to '/' change; the first matching file is copied and
    // ends the walk.
    if ((*entry)->name != entry_name || (*entry)->type != archive::EntryType::file) continue;
    // The target's parent folder is created only once the entry has been found.
    if (auto made = fsutil::ensure_dir(target.parent_path()); !made) return made;
    auto copied = reader->copy_to_file(target, archive::file_mode_for(false), std::nullopt, std::nullopt, token);
    if (!copied) return std::unexpected(copied.error());
    return {};
  }
}

}  // namespace vexa::installer
