#pragma once
// Making one pack ready to play, and the pack operations built on it. ensure_pack_ready
// finds the pack in the catalogue, decides whether its files must be checked against
// the current manifest, checks and updates them (stopping for the player's decision on
// conflicts), prepares the Minecraft version, mod loader and Java, and refreshes the
// pack's game server and local description. The operations around it ("install",
// "check") register with the operation guard and publish the pack's final state.
//
// The catalogue lock is held across each request to the pack's repository, so these
// requests never overlap each other or a catalogue load; never across the file check,
// the update or the runtime preparation.
#include <filesystem>
#include <string>
#include <string_view>

#include "catalog_service/manifest.h"
#include "catalog_service/pack_info.h"
#include "catalog_service/pack_view.h"
#include "error/cancel.h"
#include "error/user_error.h"
#include "minecraft_installer/runtime.h"
#include "pack_updater/pack_paths.h"
#include "service_state/launcher_service.h"

namespace vexa {

// What the launch needs of a ready pack.
struct PreparedPack {
  installer::PreparedRuntime runtime;
  catalog::PackView view;           // status "ready", not yet published
  catalog::PackInfoJson pack_info;  // fetched, or the catalogue's on an offline launch
  catalog::ManifestJson manifest;   // verified, or the instance's copy (quick path, offline)
  std::filesystem::path instance_dir;
};

inline constexpr std::string_view kOfflineLaunchWarning =
    "Запуск в офлайн-режиме: не удалось проверить обновления на GitHub.";

// Runs for the operation "install" or "play" under the caller's operation guard (its
// token cancels every step). Publishes "checking", and on its way "conflict" (then
// fails with "conflict") or "downloading"; the final state is the caller's to publish.
// "play" skips the file check when the installed version is the repository's current
// one and full verification is off, and launches from the installed files when the
// repository cannot be reached. `force_full_verify` makes the file check and the
// runtime preparation compare every file whatever the settings say.
Result<PreparedPack> ensure_pack_ready(const LauncherService& service, std::string_view pack_key,
                                       std::string_view operation, const pack::Resolutions& resolutions,
                                       const CancelToken& token, bool force_full_verify);

// The command pack_install: installs or updates the pack and answers its published
// view. A cancelled install leaves the pack "update-available" when the instance has a
// "state.json", else "not-installed"; another failure "error" with the failure.
Result<catalog::PackView> install_pack(const LauncherService& service, const std::string& pack_key,
                                       const pack::Resolutions& resolutions);

// The command pack_check: compares the instance with the current manifest without
// changing any of its files, refreshes what the catalogue knows of the pack and answers
// the published view ("conflict", "not-installed", "update-available" or "ready").
Result<catalog::PackView> check_pack(const LauncherService& service, const std::string& pack_key);

// The command pack_cancel: true when an operation of the pack was running and has
// been told to stop.
bool cancel_pack_operation(const LauncherService& service, std::string_view pack_key);

}  // namespace vexa
