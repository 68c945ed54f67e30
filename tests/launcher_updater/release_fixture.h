#pragma once
// A fake GitHub release of the launcher: the latest-release answer and its files'
// addresses, under GitHub's real host names.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files.h"

namespace vexa::launcher_updater::testing {

inline const std::string kApiUrl = "https://api.github.com/repos/Drevik23/Vexa_Launcher/releases/latest";

inline std::string asset_url(const std::string& tag, const std::string& name) {
  return "https://github.com/Drevik23/Vexa_Launcher/releases/download/" + tag + "/" + name;
}

struct ReleaseFile {
  std::string name;
  std::string bytes;
  bool with_digest = true;
};

// The release API's answer for `tag` listing `files` (served under GitHub's download
// addresses by `publish`).
inline nlohmann::json release_json(const std::string& tag, const std::vector<ReleaseFile>& files) {
  nlohmann::json assets = nlohmann::json::array();
  for (const auto& f : files) {
    nlohmann::json a = {{"name", f.name},
                        {"size", f.bytes.size()},
                        {"browser_download_url", asset_url(tag, f.name)},
                        {"digest", nullptr},
                        {"uploader", {{"login", "Drevik23"}}}};
    if (f.with_digest) a["digest"] = "sha256:" + test::sha256_hex(f.bytes);
    assets.push_back(a);
  }
  return {{"tag_name", tag},
          {"name", "VexaLauncher " + tag},
          {"body", "Что нового"},
          {"html_url", "https://github.com/Drevik23/Vexa_Launcher/releases/tag/" + tag},
          {"published_at", "2025-03-01T12:00:00Z"},
          {"assets", assets}};
}

}  // namespace vexa::launcher_updater::testing
