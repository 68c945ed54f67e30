#pragma once
// The add-ons a player keeps in a pack's instance (mods, shader packs, resource packs)
// beside the pack's own files, and the backup sets that updates left behind. An add-on
// is switched off by the suffix ".disabled" on its name; one whose path the instance's
// "state.json" manages belongs to the pack and is neither switched off nor deleted.
//
// Every name from the page passes validate_addon_file_name before a path is made of it,
// and every change stays inside the category's folder of the instance: a folder on the
// way that leads elsewhere through a link is refused, and a link in the folder is
// renamed, replaced or removed as a link, never followed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/user_error.h"
#include "json/strict.h"
#include "service_state/launcher_service.h"

namespace vexa {

enum class AddonCategory : std::uint8_t { mod, shader, resourcepack };

// "mod", "shader", "resourcepack".
std::string_view addon_category_text(AddonCategory category);
// "mods", "shaderpacks", "resourcepacks".
std::string_view addon_folder_name(AddonCategory category);

struct PackAddonItem {
  std::string file_name;  // on disk, ".disabled" included
  std::string name;       // for display
  AddonCategory category = AddonCategory::mod;
  bool from_pack = false;  // written as "source": "pack" or "user"
  bool enabled = true;
  std::uint64_t size_bytes = 0;  // 0 for a folder or a link

  bool operator==(const PackAddonItem&) const = default;
};

struct PackBackupItem {
  std::string name;
  std::string modified_at;  // RFC 3339 in UTC, whole seconds; "" when unknown
  std::uint64_t files_count = 0;

  bool operator==(const PackBackupItem&) const = default;
};

struct PackContentView {
  std::vector<PackAddonItem> addons;
  std::vector<PackBackupItem> backups;
  bool instance_exists = false;

  bool operator==(const PackContentView&) const = default;
};

nlohmann::ordered_json to_json(const PackContentView& view);

// The trimmed name, or "filesystem" "Некорректное имя файла" (quoting the name as
// given) when it is empty, "." or "..", or holds "/", "\" or NUL.
Result<std::string> validate_addon_file_name(std::string_view name);

// The paths "state.json" manages, "/"-separated with ASCII letters lowered; empty when
// there is no usable state file. Never fails.
std::set<std::string, std::less<>> read_managed_paths(const std::filesystem::path& instance);

// The display name of an add-on: without ".disabled", ".jar" and ".zip" (each once, in
// this order, any case), "_" and "-" as blanks, white space runs as one blank; the
// whole file name when no word is left.
std::string addon_display_name(std::string_view file_name);

// The instance's add-ons (sorted by display name) and backup sets (newest first).
PackContentView list_instance_content(const std::filesystem::path& instance);
// The same for a pack of the service; fails only for a bad key.
Result<PackContentView> list_pack_content(const LauncherService& service, std::string_view pack_key);

// Switches the add-on off (appends ".disabled") or on (drops the last nine characters)
// and answers the new listing. Refuses a pack file, a missing add-on and a new name
// that is already taken.
Result<PackContentView> toggle_addon(const LauncherService& service, std::string_view pack_key, AddonCategory category,
                                     std::string_view file_name);
// Deletes the add-on (a folder with its content) and answers the new listing; a name
// with nothing behind it deletes nothing. Refuses a pack file.
Result<PackContentView> delete_addon(const LauncherService& service, std::string_view pack_key, AddonCategory category,
                                     std::string_view file_name);
// Copies the picked files into the category's folder (created with the instance when
// missing) under their own names, replacing what has the name, and answers the new
// listing. A failure keeps the files copied before it.
Result<PackContentView> import_addons(const LauncherService& service, std::string_view pack_key, AddonCategory category,
                                      const std::vector<std::filesystem::path>& picked);

// What the import dialog of a category shows.
struct AddonDialogText {
  std::string_view title;
  std::string_view filter_name;
  std::string_view extension;  // without the dot
};
AddonDialogText addon_dialog_text(AddonCategory category);

// The folders of an instance the page can open.
enum class PackFolder : std::uint8_t {
  root,
  mods,
  saves,
  shaderpacks,
  resourcepacks,
  screenshots,
  crash_reports,
  logs,
  backups
};

// The folder made absolute and normalised, and created with its parents.
Result<std::filesystem::path> prepare_pack_folder(const LauncherService& service, std::string_view pack_key,
                                                  PackFolder folder);

}  // namespace vexa

namespace vexa::json {

// "mod", "shader" or "resourcepack" (also as {"mod": null}).
template <>
struct Reader<AddonCategory> {
  static ReadResult<AddonCategory> read(const Value& v);
};

// "root", "mods", "saves", "shaderpacks", "resourcepacks", "screenshots",
// "crash-reports", "logs", "backups".
template <>
struct Reader<PackFolder> {
  static ReadResult<PackFolder> read(const Value& v);
};

}  // namespace vexa::json
