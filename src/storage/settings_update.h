#pragma once
// Changing the settings: the partial record the page sends, its checks, and the one
// routine through which every change of "settings.json" goes.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/user_error.h"
#include "json/strict.h"
#include "storage/settings.h"

namespace vexa::storage {

struct ResolutionPatch {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<bool> fullscreen;

  static json::ReadResult<ResolutionPatch> read_json(const json::Value& v);
};

// Every member may be absent; JSON null counts as absent. Lists and maps replace the
// stored ones whole.
struct SettingsPatch {
  std::optional<Theme> theme;
  std::optional<std::string> install_dir;
  std::optional<std::string> catalog_url;
  std::optional<std::vector<CustomRepo>> custom_repos;
  std::optional<std::uint32_t> default_memory_mb;
  std::optional<std::string> java_path;  // empty after trimming: back to automatic
  std::optional<ResolutionPatch> resolution;
  std::optional<AfterLaunch> after_launch;
  std::optional<bool> full_verify_on_launch;
  std::optional<bool> auto_join_server;
  std::optional<std::string> extra_jvm_args;
  std::optional<bool> auto_check_launcher_updates;
  std::optional<bool> resizable_window;
  std::optional<std::map<std::string, PackOverride>> pack_overrides;

  // Unknown keys are skipped; a wrong type or an unknown theme text is refused.
  static json::ReadResult<SettingsPatch> read_json(const json::Value& v);
};

// Merges the patch into the current settings, checks the result, saves it to
// "settings.json" and makes it the cached record. The whole change holds the store's
// file lock, so overlapping changes apply one after the other. On failure nothing is
// saved and the cache is unchanged (a new installation folder may already exist).
Result<Settings> update_settings(SettingsStore& store, const SettingsPatch& patch);

// The same, with the patch computed from the current settings under the same lock: for
// read-modify-write changes such as adding one repository to the list.
using PatchBuilder = std::function<Result<SettingsPatch>(const Settings& current)>;
Result<Settings> update_settings(SettingsStore& store, const PatchBuilder& build_patch);

// At most 2000 characters, no line feed, carriage return or NUL.
Status check_jvm_args(std::string_view text);

// The catalogue address to store for a trimmed, non-empty text: https on GitHub's hosts;
// a web link to a file ("/owner/name/blob/branch/path…") becomes its raw-file address.
Result<std::string> normalize_catalog_url(std::string_view text);

// "Некорректный адрес репозитория" with the given message.
UserError invalid_repo_error(std::string message);

// The repository and branch rules of user-added repositories (checked as given).
bool is_valid_repo_name(std::string_view repo);
bool is_valid_repo_branch(std::string_view branch);

// The checks of one list of user repositories, as update_settings runs them.
Status check_custom_repos(const std::vector<CustomRepo>& repos);

}  // namespace vexa::storage
