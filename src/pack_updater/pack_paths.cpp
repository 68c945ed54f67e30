/*
 * Decides where manifest paths land in an instance folder and which of them the updater must leave
 * to the player. PackFolder normalises its folder once, and every join first passes the shared
 * relative-path rules, then a prefix test against that folder. Two glob lists, built once on first
 * use, answer the ownership and never-obsolete questions. The conflict checks and JSON readers
 * work on the player's answers, keyed by path.
 */
#include "pack_updater/pack_paths.h"

#include <fmt/format.h>

#include "paths/paths.h"

namespace vexa::pack {

namespace {

// The map, mini-map, voice-chat and sound-muffler settings that stay the player's.
const std::vector<std::string>& preserved_globs() {
  // Order matters here: the first three entries are the options files, which never_obsolete_globs
  // cuts off by position, so a new entry must go after them.
  static const std::vector<std::string> globs = {
      "options.txt",
      "optionsof.txt",
      "optionsshaders.txt",
      "xaero/**",
      "XaeroWaypoints*/**",
      "XaeroWorldMap/**",
      "config/xaero/**",
      "config/xaero*.txt",
      "config/xaerominimap*",
      "config/xaeroworldmap*",
      "config/xaerocommon*",
      "config/xaerohud*",
      "config/xaeropatreon*",
      "journeymap/**",
      "config/journeymap/**",
      "local/ftbchunks/**",
      "config/ftbchunks-client.snbt",
      "local/ftblibrary-client.snbt",
      "config/ftblibrary-client.snbt",
      "voxelmap/**",
      "config/voxelmap*",
      "config/voicechat/**",
      "config/voicechat-client.toml",
      "config/plasmovoice/**",
      "config/extremesoundmuffler-client.toml",
      "ESM/**",
  };
  return globs;
}

std::vector<std::string> never_obsolete_globs() {
  std::vector<std::string> globs = {"saves/**", "screenshots/**", "resourcepacks/**", "shaderpacks/**",
                                    "schematics/**"};
  // The map, mini-map, voice-chat and sound-muffler globs, without the three options files.
  globs.insert(globs.end(), preserved_globs().begin() + 3, preserved_globs().end());
  for (const char* glob :
       {"logs/**", "crash-reports/**", "backups/**", "options.txt", "optionsof.txt", "optionsshaders.txt",
        "servers.dat", "servers.dat_old", "usercache.json", "usernamecache.json", ".vexalauncher/**"})
    globs.emplace_back(glob);
  return globs;
}

UserError unsafe_path(std::string message) {
  return user_error(ErrorCode::manifest_invalid, "Небезопасный путь", std::move(message));
}

}  // namespace

PackFolder::PackFolder(const fs::path& folder) : root_(paths::absolute_normalized(folder)) {}

Result<fs::path> PackFolder::join(std::string_view relative) const {
  auto text = join_text(relative);
  if (!text) return fail(std::move(text.error()));
  return fs::path(std::move(*text));
}

Result<std::string> PackFolder::join_text(std::string_view relative) const {
  if (auto reason = paths::check_relative_path(relative))
    return fail(unsafe_path(fmt::format("Путь «{}» отклонён: {}.", relative, *reason)));
  // The rules leave only plain "/"-separated names: appended as they are, the path is
  // already normal, so lying inside the folder is a matter of its prefix.
  std::string text = root_.native();
  if (!text.ends_with('/')) text += '/';
  text += relative;
  // Example: root "/games/pack" and "mods/a.jar" give "/games/pack/mods/a.jar", which passes; a
  // result no longer than the root would name the folder itself and is refused.
  if (text.size() <= root_.native().size() || !text.starts_with(root_.native()))
    return fail(unsafe_path(fmt::format("Путь «{}» выходит за пределы папки сборки.", relative)));
  return text;
}

bool is_servers_dat(std::string_view path) {
  static const paths::GlobSet glob({"servers.dat"});
  return glob.matches(path);
}

bool matches_preserved_glob(std::string_view path) {
  static const paths::GlobSet globs(preserved_globs());
  return globs.matches(path);
}

bool is_never_obsolete(std::string_view path) {
  static const paths::GlobSet globs(never_obsolete_globs());
  return globs.matches(path);
}

bool is_user_owned_file(const catalog::ManifestFile& file) {
  // Checked first: servers.dat is never the player's, even when its mode is "initial" or a
  // preserved glob would match it.
  if (is_servers_dat(file.path)) return false;
  return file.mode == catalog::FileMode::initial || matches_preserved_glob(file.path);
}

Status check_resolutions(const std::vector<catalog::ConflictView>& conflicts, const Resolutions& resolutions) {
  for (const auto& conflict : conflicts) {
    // Conflicts are checked in order and the first bad one ends the check, so the error names a
    // single path even when several are wrong.
    auto it = resolutions.find(conflict.path);
    if (it == resolutions.end()) {
      return fail(with_hint(
          user_error(ErrorCode::conflict, "Требуется решение по изменённым файлам",
                     fmt::format("Обнаружен конфликт файла «{}». Выберите, заменить его или оставить.", conflict.path)),
          "Выберите действие для всех конфликтных файлов и повторите запуск."));
    }
    // A "replace" answer is always accepted; only "keep" depends on the conflict's can_keep.
    if (it->second == ConflictResolution::keep && !conflict.can_keep) {
      return fail(ErrorCode::conflict, "Обязательный файл нельзя пропустить",
                  fmt::format("Файл «{}» обязателен для работы сборки и должен быть заменён (с созданием резервной "
                              "копии).",
                              conflict.path));
    }
  }
  return {};
}

std::vector<catalog::ConflictView> unresolved_conflicts(const std::vector<catalog::ConflictView>& conflicts,
                                                        const Resolutions& resolutions) {
  std::vector<catalog::ConflictView> out;
  for (const auto& conflict : conflicts)
    if (!resolutions.contains(conflict.path)) out.push_back(conflict);
  return out;
}

}  // namespace vexa::pack

namespace vexa::json {

ReadResult<pack::ConflictResolution> Reader<pack::ConflictResolution>::read(const Value& v) {
  auto index = read_unit_variant(v, {"replace", "keep"});
  if (!index) return std::unexpected(index.error());
  // Index 0 is "replace" and 1 is "keep", matching the list just passed.
  return *index == 0 ? pack::ConflictResolution::replace : pack::ConflictResolution::keep;
}

ReadResult<pack::Resolutions> Reader<pack::Resolutions>::read(const Value& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, Expected::map));
  pack::Resolutions out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // Keys that is_repeat_note accepts are skipped without being read as choices.
    if (is_repeat_note(it.key())) continue;
    auto choice = Reader<pack::ConflictResolution>::read(it.value());
    // The error is placed under the path key so that it names the offending entry.
    if (!choice) return std::unexpected(choice.error().under(it.key()));
    // The object form is still read first, so a malformed object fails the whole map; only a
    // well-formed one is dropped.
    if (it.value().is_object()) continue;
    out.emplace(it.key(), *choice);
  }
  return out;
}

}  // namespace vexa::json
