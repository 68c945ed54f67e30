/*
 * Implements UpdaterState's locked state changes, its download slot and installation mark, plus
 * two file helpers. A change edits the state under the state lock, takes a copy, and hands that
 * copy to the listener only after the lock is released. The download slot and the installation
 * mark are claim and release pairs: a claim fails while the slot or mark is held.
 * update_target_path turns a release's version and asset name into a path that stays below
 * "updates".
 */
#include "launcher_updater/updater.h"

#include <fmt/format.h>

#include "hash/digest.h"
#include "paths/paths.h"

namespace vexa::launcher_updater {

namespace fs = std::filesystem;

namespace {

// ASCII letters, digits, "-", "." and "_": what a version folder and a file name keep.
bool is_name_char(std::int32_t c) {
  // c is a whole character, so any non-ASCII character fails.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

UpdaterState::UpdaterState(UpdaterConfig config) : config_(std::move(config)) {
  state_.phase = UpdatePhase::idle;
  state_.current_version = config_.current_version;
  state_.can_auto_install = config_.install.can_auto_install;
  state_.install_mode = config_.install.mode;
}

LauncherUpdateState UpdaterState::snapshot() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

// The listener gets the copy taken inside the lock, which is exactly what this change produced,
// even if another change follows before publish.
LauncherUpdateState UpdaterState::change(const std::function<void(LauncherUpdateState&)>& change) {
  LauncherUpdateState after;
  {
    std::lock_guard lock(state_mutex_);
    change(state_);
    after = state_;
  }
  publish(after);
  return after;
}

// When the test fails nothing changes and nothing is published.
std::optional<LauncherUpdateState> UpdaterState::change_if(const std::function<bool(const LauncherUpdateState&)>& test,
                                                           const std::function<void(LauncherUpdateState&)>& change) {
  LauncherUpdateState after;
  {
    std::lock_guard lock(state_mutex_);
    if (!test(state_)) return std::nullopt;
    change(state_);
    after = state_;
  }
  publish(after);
  return after;
}

void UpdaterState::publish(const LauncherUpdateState& state) const {
  if (config_.listener) config_.listener->emit(state);
}

// One download at a time: the slot stays full until release_download, even after cancel_download.
std::optional<CancelToken> UpdaterState::claim_download() {
  std::lock_guard lock(slot_mutex_);
  if (download_token_) return std::nullopt;
  download_token_ = new_cancel_token();
  return download_token_;
}

// Empties the slot so that the next claim succeeds. On an empty slot it does nothing.
void UpdaterState::release_download() {
  std::lock_guard lock(slot_mutex_);
  download_token_.reset();
}

void UpdaterState::cancel_download() {
  std::lock_guard lock(slot_mutex_);
  // Marks the token in the slot; an empty slot is ignored.
  if (download_token_) download_token_->set_cancelled();
}

bool UpdaterState::claim_installation() {
  std::lock_guard lock(install_mutex_);
  if (installing_) return false;
  installing_ = true;
  return true;
}

void UpdaterState::release_installation() {
  std::lock_guard lock(install_mutex_);
  installing_ = false;
}

Result<fs::path> update_target_path(const fs::path& data_dir, std::string_view version, std::string_view asset_name) {
  std::string folder;
  // Each character that is not a name character becomes one "_", so "1.2 beta" gives the folder
  // "1.2_beta".
  paths::for_each_char(version,
                       [&](std::int32_t c, std::string_view bytes) { folder += is_name_char(c) ? bytes : "_"; });

  // The last component of the name read as a path: "/" and "\" separate, empty and "."
  // components do not count, and ".." names no file.
  std::string_view name;
  // Using <= also visits the part after a trailing separator. "a\\b/" yields "a", "b", "", so the
  // name is "b"; "x/./" yields "x"; "../.." yields "..", which is refused below.
  for (std::size_t start = 0; start <= asset_name.size();) {
    auto end = asset_name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = asset_name.size();
    auto part = asset_name.substr(start, end - start);
    if (!part.empty() && part != ".") name = part;
    start = end + 1;
  }
  bool ok = !name.empty() && name != "..";
  // The cast makes bytes of multi-byte characters 128 or more, so they fail the test.
  for (char c : name) ok = ok && is_name_char(static_cast<unsigned char>(c));
  if (!ok) {
    return fail(ErrorCode::manifest_invalid, "Некорректное имя файла обновления",
                fmt::format("Имя ассета «{}» отклонено проверкой безопасности.", asset_name));
  }
  return data_dir / "updates" / folder / std::string(name);
}

bool existing_update_matches(const fs::path& path, std::uint64_t size, const std::optional<std::string>& sha256) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  const auto length = fs::file_size(path, ec);
  if (ec || length != size) return false;
  // With no digest given, the size alone decides.
  if (!sha256) return true;
  // Nothing cancels this check.
  auto digest = hash::hash_file(path, hash::Algorithm::Sha256, new_cancel_token());
  // The hex digests are compared without regard to ASCII case. A failed hash counts as no match.
  return digest && paths::iequals_ascii(*digest, *sha256);
}

}  // namespace vexa::launcher_updater
