#pragma once
// Offline player profiles kept in "profiles.json": nicknames with their offline UUIDs
// and the selected one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/clock.h"
#include "error/user_error.h"
#include "json/strict.h"
#include "storage/json_store.h"

namespace vexa {
class Logger;
}

namespace vexa::storage {

struct Profile {
  std::string id;          // fixed at creation
  std::string name;        // the nickname
  std::string uuid;        // offline_uuid(name)
  std::string created_at;  // RFC 3339 UTC with milliseconds

  static json::ReadResult<Profile> read_json(const json::Value& v);
  bool operator==(const Profile&) const = default;
};

struct ProfilesState {
  std::vector<Profile> profiles;           // in order of creation
  std::optional<std::string> selected_id;  // none only when the list is empty (once loaded)

  static json::ReadResult<ProfilesState> read_json(const json::Value& v);
  bool operator==(const ProfilesState&) const = default;
};

void to_json(nlohmann::ordered_json& j, const Profile& profile);
void to_json(nlohmann::ordered_json& j, const ProfilesState& state);

// The profiles store: "profiles.json" in the data folder with its cached state.
class ProfilesStore : public JsonStore<ProfilesState> {
 public:
  ProfilesStore(const std::filesystem::path& data_dir, Logger& logger, const Clock& clock = system_clock());
};

// The name-based (version 3) UUID that the game gives a player of this name offline.
std::string offline_uuid(std::string_view name);

// The trimmed nickname when it is 3 to 16 ASCII letters, digits or "_".
Result<std::string> validate_nickname(std::string_view name);

// The current state (a copy) with the selection repaired. The first call reads the file;
// a missing one gives the empty state, an unusable one is moved aside first (with a
// warning in the log); one that cannot be moved stays, and no save replaces it until it
// can be. Never fails.
ProfilesState load_profiles(ProfilesStore& store);

// Writes the whole state to the file; the cache is left alone. The caller holds the
// store's file lock.
Status save_profiles(ProfilesStore& store, const ProfilesState& state);

// Each change loads, changes, saves and updates the cache under the store's file lock,
// so overlapping changes apply one after the other.
Result<ProfilesState> create_profile(ProfilesStore& store, std::string_view name);
Result<ProfilesState> rename_profile(ProfilesStore& store, std::string_view id, std::string_view name);
Result<ProfilesState> select_profile(ProfilesStore& store, std::string_view id);
Result<ProfilesState> delete_profile(ProfilesStore& store, std::string_view id);

}  // namespace vexa::storage
