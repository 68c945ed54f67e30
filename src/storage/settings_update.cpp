/*
 * Validates and applies partial changes to the settings record. update_settings takes the store's
 * file lock and loads the current record, then a PatchBuilder derives a SettingsPatch from that
 * record. merge_and_check copies each present patch member onto a copy of the record with that
 * member's own check, then checks memory and per-pack arguments on the merged result and
 * normalises it. Only a record that passes every check is written atomically and kept in the
 * store, so a failure leaves the file and the cache unchanged. Choosing an install folder creates
 * it on disk during the merge, before the later checks run.
 */
#include "storage/settings_update.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <re2/re2.h>

#include "fsutil/fsutil.h"
#include "paths/paths.h"
#include "storage/jvm_args.h"

namespace vexa::storage {

namespace fs = std::filesystem;

namespace {

// Limits on bytes of the trimmed install path, entries in the repository list, and code points of
// JVM arguments.
constexpr std::size_t max_install_dir_bytes = 1024;
constexpr std::size_t max_custom_repos = 100;
constexpr std::size_t max_jvm_args_chars = 2000;

// Errors from this helper carry ErrorCode::unknown; install-folder failures use
// ErrorCode::filesystem instead.
UserError plain_error(std::string title, std::string message) {
  return user_error(ErrorCode::unknown, std::move(title), std::move(message));
}

UserError not_writable_error(const fs::path& dir) {
  return with_hint(user_error(ErrorCode::filesystem, "Папка недоступна для записи",
                              fmt::format("Лаунчер не может создавать файлы в папке «{}».", dir.string())),
                   "Выберите другую папку, например в каталоге пользователя.");
}

UserError memory_error(std::uint64_t total_mb) {
  return plain_error("Некорректный объём памяти", fmt::format("Укажите значение от 1024 до {} МБ.", total_mb));
}

// The upper bound is the machine's total memory as reported now.
bool memory_in_range(std::uint32_t mb, std::uint64_t total_mb) { return mb >= 1024 && mb <= total_mb; }

// Checks that the folder can be created and written, and answers its absolute form.
Result<std::string> prepare_install_dir(std::string_view given) {
  // A blank path, or one over 1024 bytes after trimming, is refused before anything touches the
  // disk.
  const std::string_view trimmed = paths::trim_white_space(given);
  if (trimmed.empty() || trimmed.size() > max_install_dir_bytes) {
    return fail(ErrorCode::filesystem, "Некорректная папка", "Укажите путь к папке установки.");
  }
  const fs::path dir = paths::absolute_normalized(fs::path(std::string(trimmed)));
  // The folder is created here, so a patch that a later member rejects can still leave a new empty
  // folder behind.
  if (!fsutil::ensure_dir(dir)) return fail(not_writable_error(dir));

  // The process id in the probe name keeps two launcher processes that test the same folder from
  // writing to one file.
  const fs::path probe = dir / fmt::format(".vexa-write-test-{}", ::getpid());
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    out << "ok";
    out.close();
    // The stream state after close reflects failures to open, write or flush together, and the
    // probe is removed before the error is reported.
    if (!out) {
      std::error_code ignored;
      fs::remove(probe, ignored);
      return fail(not_writable_error(dir));
    }
  }
  // Removal errors are ignored: a leftover probe does not fail a folder that accepted the write.
  std::error_code ignored;
  fs::remove(probe, ignored);
  return paths::to_valid_utf8(dir.native());
}

const RE2& repo_pattern() {
  // An owner of 1–39 letters, digits and hyphens, a slash, then a name of 1–100 characters that
  // may also hold dots and underscores.
  static const RE2 pattern("[A-Za-z0-9-]{1,39}/[A-Za-z0-9._-]{1,100}");
  return pattern;
}

const RE2& branch_pattern() {
  // Slashes are allowed, so a branch such as feature/x passes.
  static const RE2 pattern("[A-Za-z0-9._/-]{1,100}");
  return pattern;
}

// current is a copy, so returning early on any failure discards every member already merged.
Result<Settings> merge_and_check(Settings current, const SettingsPatch& patch, std::uint64_t total_mb) {
  if (patch.theme) current.theme = *patch.theme;
  if (patch.install_dir) {
    auto dir = prepare_install_dir(*patch.install_dir);
    if (!dir) return fail(std::move(dir.error()));
    current.install_dir = std::move(*dir);
  }
  if (patch.catalog_url) {
    const std::string_view trimmed = paths::trim_white_space(*patch.catalog_url);
    // A blank URL clears the catalogue address rather than restoring the default.
    if (trimmed.empty()) {
      current.catalog_url.clear();
    } else {
      auto url = normalize_catalog_url(trimmed);
      if (!url) return fail(std::move(url.error()));
      current.catalog_url = std::move(*url);
    }
  }
  if (patch.custom_repos) {
    if (auto checked = check_custom_repos(*patch.custom_repos); !checked) {
      return fail(std::move(checked.error()));
    }
    // The whole list replaces the stored one, and it is checked first, so one invalid entry
    // rejects the entire list.
    current.custom_repos = *patch.custom_repos;
  }
  // The range check for this value waits for the checks on the merged record below.
  if (patch.default_memory_mb) current.default_memory_mb = *patch.default_memory_mb;
  if (patch.java_path) {
    const std::string_view trimmed = paths::trim_white_space(*patch.java_path);
    // A blank Java path unsets the value.
    current.java_path = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  }
  if (patch.resolution) {
    const ResolutionPatch& r = *patch.resolution;
    // Each resolution member is checked only when present: a width of 500 fails even when the
    // height is valid, and an absent width keeps the stored one.
    if (r.width) {
      if (*r.width < 640 || *r.width > 7680) {
        return fail(plain_error("Некорректная ширина окна", "Допустимо от 640 до 7680."));
      }
      current.resolution.width = *r.width;
    }
    if (r.height) {
      if (*r.height < 480 || *r.height > 4320) {
        return fail(plain_error("Некорректная высота окна", "Допустимо от 480 до 4320."));
      }
      current.resolution.height = *r.height;
    }
    if (r.fullscreen) current.resolution.fullscreen = *r.fullscreen;
  }
  if (patch.after_launch) current.after_launch = *patch.after_launch;
  if (patch.full_verify_on_launch) current.full_verify_on_launch = *patch.full_verify_on_launch;
  if (patch.auto_join_server) current.auto_join_server = *patch.auto_join_server;
  if (patch.extra_jvm_args) {
    // check_jvm_args limits the length and bans line breaks; check_jvm_options then requires each
    // shell-style token to be a Java option or that option's value.
    if (auto checked = check_jvm_args(*patch.extra_jvm_args); !checked) return fail(std::move(checked.error()));
    if (auto checked = check_jvm_options(*patch.extra_jvm_args); !checked) return fail(std::move(checked.error()));
    current.extra_jvm_args = *patch.extra_jvm_args;
  }
  if (patch.auto_check_launcher_updates) {
    current.auto_check_launcher_updates = *patch.auto_check_launcher_updates;
  }
  if (patch.resizable_window) current.resizable_window = *patch.resizable_window;
  if (patch.pack_overrides) {
    // The whole map comes with every change of one pack's entry: only words that change
    // are judged, so words stored before (judged by Java at launch) never block a save.
    for (const auto& [key, entry] : *patch.pack_overrides) {
      if (!entry.extra_jvm_args) continue;
      const auto stored = current.pack_overrides.find(key);
      // An entry equal to the stored one is skipped. For example, resending the map after only
      // pack A's memory changed does not judge pack B's arguments again.
      if (stored != current.pack_overrides.end() && stored->second.extra_jvm_args == entry.extra_jvm_args) continue;
      if (auto checked = check_jvm_args(*entry.extra_jvm_args); !checked) return fail(std::move(checked.error()));
      if (auto checked = check_jvm_options(*entry.extra_jvm_args); !checked) return fail(std::move(checked.error()));
    }
    // The map replaces the stored one wholesale, so a pack key missing from the patch loses its
    // override.
    current.pack_overrides = *patch.pack_overrides;
  }

  // Memory and the overrides are checked on the merged record, stored values included.
  if (current.default_memory_mb && !memory_in_range(*current.default_memory_mb, total_mb)) {
    return fail(memory_error(total_mb));
  }
  // This pass covers every entry, unchanged ones included, but for arguments applies only
  // check_jvm_args, the length and line-break rule.
  for (const auto& [key, entry] : current.pack_overrides) {
    if (entry.memory_mb && !memory_in_range(*entry.memory_mb, total_mb)) {
      return fail(plain_error("Некорректный объём памяти для сборки",
                              fmt::format("Для сборки «{}» укажите от 1024 до {} МБ.", key, total_mb)));
    }
    if (entry.extra_jvm_args) {
      if (auto checked = check_jvm_args(*entry.extra_jvm_args); !checked) return fail(std::move(checked.error()));
    }
  }
  // Normalising after the checks keeps the saved record in the same clamped form that
  // load_settings produces.
  return normalize_settings(std::move(current), total_mb);
}

Result<Settings> update_locked(SettingsStore& store, const PatchBuilder& build_patch) {
  // The load happens under the same lock as the write, and build_patch sees that record, so the
  // patch is built from the latest state.
  const Settings current = load_settings_locked(store);
  auto patch = build_patch(current);
  if (!patch) return fail(std::move(patch.error()));
  // Memory is asked again here, so the bounds follow the machine's current size.
  auto merged = merge_and_check(current, *patch, store.total_memory_mb());
  if (!merged) return merged;
  // Nothing is written when the store refuses to make way for the save.
  if (auto clear = store.make_way_for_save(); !clear) return fail(std::move(clear.error()));
  if (auto saved = fsutil::write_json_atomic(store.file(), nlohmann::ordered_json(*merged)); !saved) {
    return fail(std::move(saved.error()));
  }
  // The record is kept only after the write succeeded; until then the cache still holds the old
  // record.
  store.keep(*merged);
  return merged;
}

}  // namespace

json::ReadResult<ResolutionPatch> ResolutionPatch::read_json(const json::Value& v) {
  json::Record r(v, "struct ResolutionPatch");
  ResolutionPatch out;
  r.optional("width", out.width).optional("height", out.height).optional("fullscreen", out.fullscreen);
  return r.finish(std::move(out));
}

json::ReadResult<SettingsPatch> SettingsPatch::read_json(const json::Value& v) {
  json::Record r(v, "struct SettingsPatch");
  SettingsPatch out;
  r.optional("theme", out.theme)
      .optional("installDir", out.install_dir)
      .optional("catalogUrl", out.catalog_url)
      .optional("customRepos", out.custom_repos)
      .optional("defaultMemoryMb", out.default_memory_mb)
      .optional("javaPath", out.java_path)
      .optional("resolution", out.resolution)
      .optional("afterLaunch", out.after_launch)
      .optional("fullVerifyOnLaunch", out.full_verify_on_launch)
      .optional("autoJoinServer", out.auto_join_server)
      .optional("extraJvmArgs", out.extra_jvm_args)
      .optional("autoCheckLauncherUpdates", out.auto_check_launcher_updates)
      .optional("resizableWindow", out.resizable_window)
      .optional("packOverrides", out.pack_overrides);
  return r.finish(std::move(out));
}

Status check_jvm_args(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set, since a plain literal would end at it.
  // Counting code points rather than bytes lets 2000 Cyrillic characters pass.
  if (paths::code_point_count(text) > max_jvm_args_chars ||
      text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
    return fail(plain_error("Некорректные JVM-аргументы",
                            "Аргументы JVM не должны превышать 2000 символов или содержать переносы строк."));
  }
  return {};
}

bool is_valid_repo_name(std::string_view repo) {
  // ".." is tested on its own, because the character classes alone would accept "a/..".
  return repo.find("..") == std::string_view::npos && RE2::FullMatch(repo, repo_pattern());
}

bool is_valid_repo_branch(std::string_view branch) {
  return branch.find("..") == std::string_view::npos && RE2::FullMatch(branch, branch_pattern());
}

Status check_custom_repos(const std::vector<CustomRepo>& repos) {
  // 100 entries pass; 101 fail.
  if (repos.size() > max_custom_repos) {
    return fail(plain_error("Слишком много репозиториев", "Максимум 100 репозиториев."));
  }
  for (const auto& entry : repos) {
    if (!is_valid_repo_name(entry.repo)) return fail(plain_error("Некорректный репозиторий", entry.repo));
    if (!is_valid_repo_branch(entry.branch)) return fail(plain_error("Некорректная ветка", entry.branch));
    if (paths::check_relative_path(entry.path)) {
      return fail(plain_error("Некорректный путь в репозитории", entry.path));
    }
  }
  return {};
}

Result<Settings> update_settings(SettingsStore& store, const SettingsPatch& patch) {
  // Wraps the fixed patch in a builder that ignores the current record.
  return update_settings(store, [&patch](const Settings&) -> Result<SettingsPatch> { return patch; });
}

Result<Settings> update_settings(SettingsStore& store, const PatchBuilder& build_patch) {
  // The lock is held through the load, merge, write and keep.
  auto file_lock = store.lock_file();
  return update_locked(store, build_patch);
}

}  // namespace vexa::storage
