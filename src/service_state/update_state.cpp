/*
 * Builds the JSON object the page receives for the updater's state. Every member gets a key, in
 * declaration order. The phase and install mode become their texts, and each absent optional, the
 * asset included, becomes null instead of being left out.
 */
#include "service_state/update_state.h"

#include <array>

namespace vexa {

namespace {

// Indexed by the enum's underlying value, so this order must match UpdatePhase's declaration:
// up_to_date, value 2, maps to "up-to-date".
constexpr std::array<std::string_view, 8> kPhaseTexts = {"idle",        "checking",   "up-to-date", "available",
                                                         "downloading", "downloaded", "installing", "error"};

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string_view update_phase_text(UpdatePhase phase) { return kPhaseTexts[static_cast<std::size_t>(phase)]; }

nlohmann::ordered_json serialize_update_state(const LauncherUpdateState& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["phase"] = update_phase_text(s.phase);
  j["currentVersion"] = s.current_version;
  j["latestVersion"] = text_or_null(s.latest_version);
  j["releaseName"] = text_or_null(s.release_name);
  j["releaseNotes"] = text_or_null(s.release_notes);
  j["releaseUrl"] = text_or_null(s.release_url);
  j["publishedAt"] = text_or_null(s.published_at);
  // A present asset becomes a nested object whose absent sha256 is also written as null.
  if (s.asset) {
    nlohmann::ordered_json a = nlohmann::ordered_json::object();
    a["name"] = s.asset->name;
    a["url"] = s.asset->url;
    a["size"] = s.asset->size;
    a["sha256"] = text_or_null(s.asset->sha256);
    j["asset"] = std::move(a);
  } else {
    j["asset"] = nullptr;
  }
  j["downloadedPath"] = text_or_null(s.downloaded_path);
  j["progressBytesDone"] = s.progress_bytes_done;
  j["progressBytesTotal"] = s.progress_bytes_total;
  j["progressSpeed"] = s.progress_speed;
  j["error"] = text_or_null(s.error);
  j["canAutoInstall"] = s.can_auto_install;
  j["installMode"] = install_mode_text(s.install_mode);
  j["checkedAt"] = text_or_null(s.checked_at);
  return j;
}

}  // namespace vexa
