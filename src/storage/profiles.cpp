/*
 * Keeps the offline player profiles in a JSON file and applies every change as load, change, save,
 * recache. load_profiles_locked takes the store's cache or reads the file, repairs the selection
 * and refills the cache. change_locked wraps each public change, so a rejected change or a failed
 * save leaves both the file and the cache as they were. The create, rename, select and delete
 * functions take the store's file lock before calling change_locked, and nickname checks run
 * before that lock is taken. A profile's id comes from its nickname and the wall clock, while its
 * uuid comes from the nickname alone, so a rename keeps the id and changes the uuid.
 */
#include "storage/profiles.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <re2/re2.h>

#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "log/logger.h"
#include "paths/paths.h"

namespace vexa::storage {

namespace {

// Every profile failure carries ErrorCode::no_profile, so only the title and message tell a
// duplicate from a missing profile.
UserError profile_error(std::string title, std::string message) {
  return user_error(ErrorCode::no_profile, std::move(title), std::move(message));
}

UserError not_found_error() { return profile_error("Профиль не найден", "Указанный профиль не найден."); }

// Nicknames compare ASCII case-insensitively, so "Steve" and "steve" count as the same name in the
// duplicate checks.
bool same_nickname(std::string_view a, std::string_view b) { return paths::iequals_ascii(a, b); }

const Profile* find_by_id(const ProfilesState& state, std::string_view id) {
  auto it = std::find_if(state.profiles.begin(), state.profiles.end(), [&](const Profile& p) { return p.id == id; });
  return it == state.profiles.end() ? nullptr : &*it;
}

// Keeps a selection that still names a listed profile. Otherwise it selects the first profile, or
// none when the list is empty. For example, a stored selectedId whose profile is gone becomes
// profiles[0].id.
void repair_selection(ProfilesState& state) {
  if (state.selected_id && find_by_id(state, *state.selected_id)) return;
  state.selected_id = state.profiles.empty() ? std::nullopt : std::optional(state.profiles.front().id);
}

// Answers the wall clock as a decimal count of nanoseconds since the epoch, used only to make new
// profile ids differ.
std::string wall_nanos(const Clock& clock) {
  using namespace std::chrono;
  const auto since_epoch = clock.wall_now().time_since_epoch();
  // A clock before the epoch gives "0" rather than a negative count.
  if (since_epoch.count() < 0) return "0";
  // A duration past the signed 64-bit range of nanoseconds counts as 0, as the id rule asks.
  const auto secs = duration_cast<seconds>(since_epoch).count();
  // The bound is the int64 maximum divided by 1e9, which is 9223372036 seconds; testing seconds
  // first keeps the nanosecond cast from overflowing.
  if (secs > std::numeric_limits<std::int64_t>::max() / 1'000'000'000) return "0";
  return fmt::format("{}", duration_cast<nanoseconds>(since_epoch).count());
}

// The caller holds the file lock. The cache is checked again because another caller may have
// filled it while this one waited for the lock.
ProfilesState load_profiles_locked(ProfilesStore& store) {
  if (auto cached = store.cached()) return std::move(*cached);
  store.sweep_stale_temp_files_once();
  ProfilesState state;
  auto read = fsutil::read_json_if_present<ProfilesState>(
      store.file(), fsutil::kMaxStoreFileBytes,
      [](std::string_view text) { return json::read_text_described<ProfilesState>(text); });
  // The outer result fails when the file is unusable; an empty inner value means there is no file,
  // which leaves the empty state, and nothing is written here.
  if (read && *read) {
    state = std::move(**read);
  } else if (!read) {
    // The next change would overwrite the file: keep the player's list where it can be
    // recovered.
    (void)store.set_aside_unreadable(read.error());
  }
  // Runs on every fresh load, so a selection is empty only when no profile exists.
  repair_selection(state);
  // The repaired state is cached but not written; the file changes only on the next successful
  // change.
  store.replace_cache(state);
  return state;
}

// Loads, lets `change` work on the state, saves, and updates the cache; the caller holds
// the file lock.
template <class F>
Result<ProfilesState> change_locked(ProfilesStore& store, F&& change) {
  // This load also repairs the selection, so change always sees a consistent state.
  ProfilesState state = load_profiles_locked(store);
  // A rejected change returns before saving, and the local copy it may have altered is dropped.
  if (auto changed = change(state); !changed) return fail(std::move(changed.error()));
  if (auto saved = save_profiles(store, state); !saved) return fail(std::move(saved.error()));
  // The cache is replaced only after the file is written; a failed save leaves the old cached
  // state in place.
  store.replace_cache(state);
  return state;
}

}  // namespace

// ---- records ----

json::ReadResult<Profile> Profile::read_json(const json::Value& v) {
  json::Record r(v, "struct Profile");
  Profile out;
  r.required("id", out.id).required("name", out.name).required("uuid", out.uuid).required("createdAt", out.created_at);
  return r.finish(std::move(out));
}

json::ReadResult<ProfilesState> ProfilesState::read_json(const json::Value& v) {
  json::Record r(v, "struct ProfilesState");
  ProfilesState out;
  r.required("profiles", out.profiles).optional("selectedId", out.selected_id);
  return r.finish(std::move(out));
}

void to_json(nlohmann::ordered_json& j, const Profile& profile) {
  j = nlohmann::ordered_json::object();
  j["id"] = profile.id;
  j["name"] = profile.name;
  j["uuid"] = profile.uuid;
  j["createdAt"] = profile.created_at;
}

void to_json(nlohmann::ordered_json& j, const ProfilesState& state) {
  j = nlohmann::ordered_json::object();
  j["profiles"] = nlohmann::ordered_json::array();
  for (const auto& p : state.profiles) j["profiles"].push_back(p);
  // An empty selection is written as JSON null rather than left out.
  j["selectedId"] = state.selected_id ? nlohmann::ordered_json(*state.selected_id) : nlohmann::ordered_json(nullptr);
}

// ---- plain functions ----

std::string offline_uuid(std::string_view name) {
  // The name is hashed as given, with no trimming or case folding, so "Steve" and "steve" get
  // different UUIDs.
  const std::string input = "OfflinePlayer:" + std::string(name);
  std::vector<unsigned char> digest = hash::digest(hash::Algorithm::Md5, input);
  // Sets the version nibble to 3: for example 0xAB becomes (0xAB & 0x0F) | 0x30 = 0x3B.
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x30);
  // Sets the top two bits to 10, the standard UUID variant: for example 0xFF becomes 0xBF.
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  std::string hex;
  hex.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout, which is 32 hex digits plus
    // 4 hyphens, the 36 characters reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02x}", digest[i]);
  }
  return hex;
}

Result<std::string> validate_nickname(std::string_view name) {
  // The pattern is compiled once. FullMatch makes it cover the whole trimmed name, so a
  // 2-character name and a 17-character name both fail.
  static const RE2 pattern("[A-Za-z0-9_]{3,16}");
  const std::string_view trimmed = paths::trim_white_space(name);
  if (!RE2::FullMatch(trimmed, pattern)) {
    return fail(profile_error(
        "Некорректный никнейм",
        "Никнейм должен содержать от 3 до 16 символов: латинские буквы, цифры и знак подчёркивания (_)."));
  }
  // The answer is the trimmed name, so " Steve " is stored as "Steve".
  return std::string(trimmed);
}

// ---- store ----

ProfilesStore::ProfilesStore(const std::filesystem::path& data_dir, Logger& logger, const Clock& clock)
    : JsonStore<ProfilesState>(data_dir / "profiles.json", logger, clock,
                               {"список профилей начат заново", "Профили не сохранены", "профилей"}) {}

ProfilesState load_profiles(ProfilesStore& store) {
  if (auto cached = store.cached()) return std::move(*cached);
  auto file_lock = store.lock_file();
  return load_profiles_locked(store);
}

Status save_profiles(ProfilesStore& store, const ProfilesState& state) {
  // When the store refuses to make way, its error is returned and nothing is written.
  if (auto clear = store.make_way_for_save(); !clear) return clear;
  return fsutil::write_json_atomic(store.file(), nlohmann::ordered_json(state));
}

Result<ProfilesState> create_profile(ProfilesStore& store, std::string_view name) {
  // Validation runs before the lock, so a bad nickname never touches the file.
  auto nickname = validate_nickname(name);
  if (!nickname) return fail(std::move(nickname.error()));
  auto file_lock = store.lock_file();
  return change_locked(store, [&](ProfilesState& state) -> Status {
    for (const auto& p : state.profiles) {
      if (same_nickname(p.name, *nickname)) {
        return fail(
            profile_error("Профиль уже существует", fmt::format("Профиль с именем «{}» уже создан.", *nickname)));
      }
    }
    Profile profile;
    // Hashing the nickname with the current nanoseconds gives a deleted and recreated "Steve" a
    // new id, though its uuid repeats.
    profile.id = offline_uuid(fmt::format("profile:{}:{}", *nickname, wall_nanos(store.clock())));
    profile.name = *nickname;
    profile.uuid = offline_uuid(*nickname);
    profile.created_at = format_timestamp(store.clock().wall_now(), true);
    // A new profile always becomes the selected one.
    state.selected_id = profile.id;
    state.profiles.push_back(std::move(profile));
    return {};
  });
}

Result<ProfilesState> rename_profile(ProfilesStore& store, std::string_view id, std::string_view name) {
  auto nickname = validate_nickname(name);
  if (!nickname) return fail(std::move(nickname.error()));
  auto file_lock = store.lock_file();
  return change_locked(store, [&](ProfilesState& state) -> Status {
    for (const auto& p : state.profiles) {
      // The profile being renamed is skipped, so changing only the case of its own name passes.
      // This check runs before the id lookup, so an unknown id with a taken name reports the name
      // conflict.
      if (p.id != id && same_nickname(p.name, *nickname)) {
        return fail(
            profile_error("Никнейм занят", fmt::format("Другой профиль уже использует никнейм «{}».", *nickname)));
      }
    }
    auto it = std::find_if(state.profiles.begin(), state.profiles.end(), [&](const Profile& p) { return p.id == id; });
    if (it == state.profiles.end()) return fail(not_found_error());
    it->name = *nickname;
    it->uuid = offline_uuid(*nickname);
    return {};
  });
}

Result<ProfilesState> select_profile(ProfilesStore& store, std::string_view id) {
  auto file_lock = store.lock_file();
  return change_locked(store, [&](ProfilesState& state) -> Status {
    // An unknown id fails here.
    if (!find_by_id(state, id)) return fail(not_found_error());
    state.selected_id = std::string(id);
    return {};
  });
}

Result<ProfilesState> delete_profile(ProfilesStore& store, std::string_view id) {
  auto file_lock = store.lock_file();
  return change_locked(store, [&](ProfilesState& state) -> Status {
    // An unknown id removes nothing and still succeeds, and the unchanged state is saved again.
    std::erase_if(state.profiles, [&](const Profile& p) { return p.id == id; });
    // The selection moves only when the deleted profile was the selected one; it goes to the first
    // remaining profile, or to none.
    if (state.selected_id == id) {
      state.selected_id = state.profiles.empty() ? std::nullopt : std::optional(state.profiles.front().id);
    }
    return {};
  });
}

}  // namespace vexa::storage
