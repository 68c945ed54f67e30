/*
 * Registers the profile commands: get, create, rename, delete and select. Each reads its id or
 * name before the guard and calls the store behind the service's profiles pointer. Each then
 * answers the whole profiles state, written by its own JSON conversion, so every command gives the
 * page the same shape.
 */
#include "commands/commands.h"
#include "storage/profiles.h"

namespace vexa::commands {

namespace {

// The full profiles state on success, or the store's error on failure.
ResultDto answer(const Result<storage::ProfilesState>& state) {
  return into_result_dto(state, [](const storage::ProfilesState& s) { return nlohmann::ordered_json(s); });
}

// Dereferences the service's profiles pointer, which must be set before any profile command runs.
storage::ProfilesStore& store(const CommandCall& call) { return *call.state().service.profiles; }

}  // namespace

void register_profile_commands(Dispatcher& d) {
  d.add("profiles_get", [](const CommandCall& c) -> Reply {
    return c.guarded([&] { return answer(storage::load_profiles(store(c))); });
  });
  d.add("profiles_create", [](const CommandCall& c) -> Reply {
    auto name = c.required<std::string>("name");
    if (!name) return name.error();
    return c.guarded([&] { return answer(storage::create_profile(store(c), *name)); });
  });
  d.add("profiles_rename", [](const CommandCall& c) -> Reply {
    auto id = c.required<std::string>("id");
    if (!id) return id.error();
    auto name = c.required<std::string>("name");
    if (!name) return name.error();
    return c.guarded([&] { return answer(storage::rename_profile(store(c), *id, *name)); });
  });
  d.add("profiles_delete", [](const CommandCall& c) -> Reply {
    auto id = c.required<std::string>("id");
    if (!id) return id.error();
    return c.guarded([&] { return answer(storage::delete_profile(store(c), *id)); });
  });
  d.add("profiles_select", [](const CommandCall& c) -> Reply {
    auto id = c.required<std::string>("id");
    if (!id) return id.error();
    return c.guarded([&] { return answer(storage::select_profile(store(c), *id)); });
  });
}

}  // namespace vexa::commands
