/*
 * Reads, writes, defaults and normalises the player's settings record, and loads it into the
 * settings store. Enum members travel as their lower-case names through read_variant and two name
 * tables, whose order must follow the enum declarations. Loading goes to the cache first, then to
 * the file under the store's file lock. Whatever is loaded or defaulted is clamped against the
 * machine's memory and handed to SettingsStore::keep, which caches it and registers its install
 * folder. A missing file, or an unusable one that could be moved aside, is replaced on disk by the
 * defaults.
 */
#include "storage/settings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "fsutil/fsutil.h"
#include "fsutil/temp_folders.h"
#include "log/logger.h"
#include "paths/paths.h"

namespace vexa::storage {

namespace {

// Each name's position is the enum's value, so these tables must list the names in the enums'
// declaration order; theme_text and read_variant both index by it.
constexpr std::array<std::string_view, 3> theme_names{"system", "light", "dark"};
constexpr std::array<std::string_view, 4> after_launch_names{"keep", "minimize", "hide", "close"};

// Matches the JSON string exactly, case included, against the names and casts the matching index
// to E. A non-string gives a type error, and an unknown name gives an unknown-variant error that
// lists the allowed names.
template <class E, std::size_t N>
json::ReadResult<E> read_variant(const json::Value& v, const std::array<std::string_view, N>& names) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, json::Expected::string));
  const auto& text = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) return static_cast<E>(i);
  }
  return std::unexpected(json::unknown_variant(text, {names.begin(), names.end()}));
}

// An empty optional becomes JSON null and a set one becomes its value, so unset members are
// written rather than left out.
nlohmann::ordered_json optional_json(const auto& value) {
  if (!value) return nullptr;
  return *value;
}

// Clamps into 1024 ..= max(total_mb, 1024), then caps at UINT32_MAX. With a total of 16000, 20000
// becomes 16000 and 512 becomes 1024; when the machine reports under 1024 MiB, every value becomes
// 1024.
std::uint32_t clamp_memory(std::uint32_t mb, std::uint64_t total_mb) {
  const std::uint64_t clamped = std::clamp<std::uint64_t>(mb, 1024, std::max<std::uint64_t>(total_mb, 1024));
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(clamped, UINT32_MAX));
}

}  // namespace

// The answer views a string literal, so it outlives the call.
std::string_view theme_text(Theme theme) { return theme_names[static_cast<std::size_t>(theme)]; }

std::string_view after_launch_text(AfterLaunch action) { return after_launch_names[static_cast<std::size_t>(action)]; }

std::string default_repo_branch() { return "main"; }
std::string default_repo_pack_path() { return "ForLauncher/pack.json"; }

// Builds the address from github_raw_host, so the host text is kept in one place.
std::string default_catalog_url() {
  return "https://" + std::string(github_raw_host) + "/Drevik23/Vexa_Launcher/main/catalog/catalog.json";
}

// ---- reading ----

json::ReadResult<CustomRepo> CustomRepo::read_json(const json::Value& v) {
  json::Record r(v, "struct CustomRepo");
  CustomRepo out;
  // repo must be present; a missing branch or path keeps the member's initial value, which is
  // default_repo_branch or default_repo_pack_path.
  r.required("repo", out.repo).defaulted("branch", out.branch).defaulted("path", out.path);
  return r.finish(std::move(out));
}

json::ReadResult<Resolution> Resolution::read_json(const json::Value& v) {
  json::Record r(v, "struct Resolution");
  Resolution out;
  // All three members are required; sizes are not range-checked when read.
  r.required("width", out.width).required("height", out.height).required("fullscreen", out.fullscreen);
  return r.finish(std::move(out));
}

json::ReadResult<PackOverride> PackOverride::read_json(const json::Value& v) {
  json::Record r(v, "struct PackOverride");
  PackOverride out;
  // Any member may be missing, and a missing one means the global setting applies.
  r.optional("memoryMb", out.memory_mb)
      .optional("javaPath", out.java_path)
      .optional("extraJvmArgs", out.extra_jvm_args);
  return r.finish(std::move(out));
}

json::ReadResult<Settings> Settings::read_json(const json::Value& v) {
  json::Record r(v, "struct Settings");
  Settings out;
  // A missing required member makes the whole record unusable. A missing defaulted member keeps
  // the struct's initial value, so a file without resizableWindow still loads, with false.
  r.required("theme", out.theme)
      .required("installDir", out.install_dir)
      .required("catalogUrl", out.catalog_url)
      .required("customRepos", out.custom_repos)
      .optional("defaultMemoryMb", out.default_memory_mb)
      .optional("javaPath", out.java_path)
      .required("resolution", out.resolution)
      .required("afterLaunch", out.after_launch)
      .required("fullVerifyOnLaunch", out.full_verify_on_launch)
      .defaulted("autoJoinServer", out.auto_join_server)
      .defaulted("extraJvmArgs", out.extra_jvm_args)
      .defaulted("autoCheckLauncherUpdates", out.auto_check_launcher_updates)
      .defaulted("resizableWindow", out.resizable_window)
      .defaulted("packOverrides", out.pack_overrides);
  return r.finish(std::move(out));
}

// ---- writing ----

void to_json(nlohmann::ordered_json& j, const CustomRepo& repo) {
  j = nlohmann::ordered_json::object();
  j["repo"] = repo.repo;
  j["branch"] = repo.branch;
  j["path"] = repo.path;
}

void to_json(nlohmann::ordered_json& j, const Resolution& resolution) {
  j = nlohmann::ordered_json::object();
  j["width"] = resolution.width;
  j["height"] = resolution.height;
  j["fullscreen"] = resolution.fullscreen;
}

void to_json(nlohmann::ordered_json& j, const PackOverride& entry) {
  j = nlohmann::ordered_json::object();
  j["memoryMb"] = optional_json(entry.memory_mb);
  j["javaPath"] = optional_json(entry.java_path);
  j["extraJvmArgs"] = optional_json(entry.extra_jvm_args);
}

void to_json(nlohmann::ordered_json& j, const Settings& s) {
  j = nlohmann::ordered_json::object();
  j["theme"] = theme_text(s.theme);
  j["installDir"] = s.install_dir;
  j["catalogUrl"] = s.catalog_url;
  j["customRepos"] = nlohmann::ordered_json::array();
  for (const auto& repo : s.custom_repos) j["customRepos"].push_back(repo);
  // optional_json writes null when no default memory or Java path is set.
  j["defaultMemoryMb"] = optional_json(s.default_memory_mb);
  j["javaPath"] = optional_json(s.java_path);
  j["resolution"] = s.resolution;
  j["afterLaunch"] = after_launch_text(s.after_launch);
  j["fullVerifyOnLaunch"] = s.full_verify_on_launch;
  j["autoJoinServer"] = s.auto_join_server;
  j["extraJvmArgs"] = s.extra_jvm_args;
  j["autoCheckLauncherUpdates"] = s.auto_check_launcher_updates;
  j["resizableWindow"] = s.resizable_window;
  j["packOverrides"] = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order and std::map iterates by key, so pack overrides are written
  // sorted by pack key.
  for (const auto& [key, entry] : s.pack_overrides) j["packOverrides"][key] = entry;
}

// ---- memory ----

std::uint32_t default_memory_mb(std::uint64_t total_mb) {
  // From 10240 MiB up the answer is a flat 8192. Below that, 1024 MiB is left free and the rest is
  // rounded down to a multiple of 512: 8000 gives 6976, then 6656; 3000 gives 1976, then 1536,
  // then the 2048 floor.
  if (total_mb >= 10240) return 8192;
  // The guard keeps the unsigned subtraction from wrapping when total_mb is 1024 or less.
  const std::uint64_t room = total_mb > 1024 ? total_mb - 1024 : 0;
  const std::uint64_t rounded = room / 512 * 512;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(rounded, 2048));
}

Settings normalize_settings(Settings settings, std::uint64_t total_mb) {
  // Only set values are clamped; an unset default memory stays unset.
  if (settings.default_memory_mb) {
    settings.default_memory_mb = clamp_memory(*settings.default_memory_mb, total_mb);
  }
  // The references change the overrides inside the copy that is returned.
  for (auto& [key, entry] : settings.pack_overrides) {
    if (entry.memory_mb) entry.memory_mb = clamp_memory(*entry.memory_mb, total_mb);
  }
  return settings;
}

// ---- store ----

SettingsStore::SettingsStore(std::filesystem::path data_dir, Logger& logger, platform::MemoryQuery memory,
                             const Clock& clock)
    : JsonStore<Settings>(data_dir / "settings.json", logger, clock,
                          {"загружены настройки по умолчанию", "Настройки не сохранены", "настроек"}),
      data_dir_(std::move(data_dir)),
      memory_(std::move(memory)) {}

void SettingsStore::keep(const Settings& settings) {
  // The cache is replaced first, then the install folder is added as a temp-folder root.
  replace_cache(settings);
  fsutil::add_temp_folder_root(std::filesystem::path(settings.install_dir));
}

std::uint64_t SettingsStore::total_memory_mb() const {
  // An empty memory query is not called; no value is passed on instead. The machine is asked again
  // on every call.
  return platform::memory_mb_from_bytes(memory_ ? memory_() : std::nullopt);
}

Settings default_settings(const SettingsStore& store) {
  Settings s;
  // The path is data_dir/gamedata, converted to valid UTF-8 text so that it can be stored in JSON.
  s.install_dir = paths::to_valid_utf8((store.data_dir() / "gamedata").native());
  s.catalog_url = default_catalog_url();
  // The defaults list one fixed repository with the default branch and pack path.
  s.custom_repos.push_back(CustomRepo{"Drevik23/vexa_tfg", default_repo_branch(), default_repo_pack_path()});
  // Memory follows the machine's current size; load_settings_locked clamps it afterwards with
  // normalize_settings.
  s.default_memory_mb = default_memory_mb(store.total_memory_mb());
  return s;
}

Settings load_settings(SettingsStore& store) {
  // Fast path without the lock; load_settings_locked checks the cache again once the lock is held.
  if (auto cached = store.cached()) return std::move(*cached);
  auto file_lock = store.lock_file();
  return load_settings_locked(store);
}

Settings load_settings_locked(SettingsStore& store) {
  // Another caller may have filled the cache while this one waited for the file lock.
  if (auto cached = store.cached()) return std::move(*cached);
  store.sweep_stale_temp_files_once();

  // The memory total is asked once and serves both the loaded record and the defaults.
  const std::uint64_t total_mb = store.total_memory_mb();
  auto read = fsutil::read_json_if_present<Settings>(
      store.file(), fsutil::kMaxStoreFileBytes,
      [](std::string_view text) { return json::read_text_described<Settings>(text); });
  // The outer result and its inner optional must both hold a value: the file existed and parsed.
  if (read && *read) {
    // A stored value above the machine's current memory is clamped only in memory; the file keeps
    // the old number until the next save.
    Settings loaded = normalize_settings(std::move(**read), total_mb);
    store.keep(loaded);
    return loaded;
  }

  // Reached with an empty inner value when the file is missing, or with an error when the file is
  // unusable.
  Settings defaults = normalize_settings(default_settings(store), total_mb);
  // Keep the player's repositories, overrides and folder choice where they can be
  // recovered; only a file that was moved out of the way is replaced.
  if (read || store.set_aside_unreadable(read.error())) {
    // A failed save leaves the defaults in memory; the next start tries again.
    (void)fsutil::write_json_atomic(store.file(), nlohmann::ordered_json(defaults));
  }
  // The defaults are kept whether or not they reached the disk.
  store.keep(defaults);
  return defaults;
}

}  // namespace vexa::storage

namespace vexa::json {

ReadResult<storage::Theme> Reader<storage::Theme>::read(const Value& v) {
  // These specialisations let json::Record read members of type Theme and AfterLaunch by name.
  return storage::read_variant<storage::Theme>(v, storage::theme_names);
}

ReadResult<storage::AfterLaunch> Reader<storage::AfterLaunch>::read(const Value& v) {
  return storage::read_variant<storage::AfterLaunch>(v, storage::after_launch_names);
}

}  // namespace vexa::json
