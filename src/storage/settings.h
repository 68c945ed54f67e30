#pragma once
// The player's settings: the record kept in "settings.json", its defaults, and the store
// that holds the normalised record in memory for the life of the process.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/clock.h"
#include "json/strict.h"
#include "platform/sysinfo.h"
#include "storage/json_store.h"

namespace vexa {
class Logger;
}

namespace vexa::storage {

enum class Theme { system, light, dark };
enum class AfterLaunch { keep, minimize, hide, close };

std::string_view theme_text(Theme theme);
std::string_view after_launch_text(AfterLaunch action);

// "main" and "ForLauncher/pack.json": what a repository entry without branch or path reads.
std::string default_repo_branch();
std::string default_repo_pack_path();

struct CustomRepo {
  std::string repo;  // "owner/name"
  std::string branch = default_repo_branch();
  std::string path = default_repo_pack_path();

  static json::ReadResult<CustomRepo> read_json(const json::Value& v);
  bool operator==(const CustomRepo&) const = default;
};

struct Resolution {
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  bool fullscreen = false;

  static json::ReadResult<Resolution> read_json(const json::Value& v);
  bool operator==(const Resolution&) const = default;
};

// Per-pack values; none means the global setting applies.
struct PackOverride {
  std::optional<std::uint32_t> memory_mb;
  std::optional<std::string> java_path;
  std::optional<std::string> extra_jvm_args;

  static json::ReadResult<PackOverride> read_json(const json::Value& v);
  bool operator==(const PackOverride&) const = default;
};

struct Settings {
  Theme theme = Theme::system;
  std::string install_dir;
  std::string catalog_url;
  std::vector<CustomRepo> custom_repos;
  std::optional<std::uint32_t> default_memory_mb;
  std::optional<std::string> java_path;
  Resolution resolution;
  AfterLaunch after_launch = AfterLaunch::keep;
  bool full_verify_on_launch = false;
  bool auto_join_server = false;
  std::string extra_jvm_args;
  bool auto_check_launcher_updates = true;
  bool resizable_window = false;
  std::map<std::string, PackOverride> pack_overrides;  // by pack key

  // The members of "settings.json"; a missing required member makes the record unusable.
  static json::ReadResult<Settings> read_json(const json::Value& v);
  bool operator==(const Settings&) const = default;
};

// JSON forms in member order; unset optional members are written as null.
void to_json(nlohmann::ordered_json& j, const CustomRepo& repo);
void to_json(nlohmann::ordered_json& j, const Resolution& resolution);
void to_json(nlohmann::ordered_json& j, const PackOverride& entry);
void to_json(nlohmann::ordered_json& j, const Settings& settings);

// Address of the official catalogue file on GitHub's raw-content host.
inline constexpr std::string_view github_web_host = "github.com";
inline constexpr std::string_view github_raw_host = "raw.githubusercontent.com";
std::string default_catalog_url();

// Default memory for a machine of `total_mb` MiB: 8192 from 10240 up, else the largest
// multiple of 512 not above total − 1024, at least 2048.
std::uint32_t default_memory_mb(std::uint64_t total_mb);

// The record with its memory values clamped into 1024 ..= total_mb (nulls stay null).
Settings normalize_settings(Settings settings, std::uint64_t total_mb);

// The settings store: "settings.json" in the data folder with its cached record.
class SettingsStore : public JsonStore<Settings> {
 public:
  SettingsStore(std::filesystem::path data_dir, Logger& logger,
                platform::MemoryQuery memory = platform::physical_memory_bytes, const Clock& clock = system_clock());

  const std::filesystem::path& data_dir() const { return data_dir_; }
  // Keeps `settings` as the current record. Its installation folder is one of the
  // launcher's own from then on, where this process lists the folders it makes
  // temporary files in (fsutil/temp_folders.h); a folder named before stays one.
  void keep(const Settings& settings);
  // The machine's memory in MiB as this store sees it (asks each time).
  std::uint64_t total_memory_mb() const;

 private:
  std::filesystem::path data_dir_;
  platform::MemoryQuery memory_;
};

// Defaults for this store: installation folder "gamedata" in the data folder, memory
// by the machine's size.
Settings default_settings(const SettingsStore& store);

// The current settings (a copy). The first call reads "settings.json"; a missing file
// is replaced by the defaults, an unusable one is moved aside first (with a warning in
// the log); one that cannot be moved stays, and no save replaces it until it can be.
// Never fails.
Settings load_settings(SettingsStore& store);

// load_settings for a caller that already holds the store's file lock.
Settings load_settings_locked(SettingsStore& store);

}  // namespace vexa::storage

namespace vexa::json {

template <>
struct Reader<storage::Theme> {
  static ReadResult<storage::Theme> read(const Value& v);
};

template <>
struct Reader<storage::AfterLaunch> {
  static ReadResult<storage::AfterLaunch> read(const Value& v);
};

}  // namespace vexa::json
