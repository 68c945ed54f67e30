/*
 * Installs the Fabric loader by storing its published profile as a version file under the derived
 * Fabric id, then loading that version and fetching its libraries. Under the installation lock, a
 * stored profile that still reads as a version file is reused; otherwise the profile is fetched,
 * parsed strictly for a readable error, parsed again with its key order kept, given the Fabric id,
 * and written atomically. Libraries are looked up in Fabric's maven first and Mojang's library
 * repository second.
 */
#include "minecraft_installer/fabric.h"

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "http/request.h"
#include "mc_version/maven.h"
#include "mc_version/version.h"
#include "minecraft_installer/install_lock.h"
#include "minecraft_installer/sources.h"
#include "minecraft_installer/vanilla.h"

namespace vexa::installer {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kProfileTimeout = 20s;
// The profile response is capped at 8 << 20 = 8,388,608 bytes.
constexpr std::uint32_t kProfileLimit = 8u << 20;

// The stored profile's text when it reads as a version file.
std::optional<std::string> stored_profile(const fs::path& path) {
  // A failed read, an absent file and text that does not read as a version file all give nullopt,
  // and each leads to a fresh fetch.
  auto text = fsutil::read_file_if_present(path, fsutil::kMaxDataFileBytes);
  if (!text || !*text || !mc_version::read_version_json(**text)) return std::nullopt;
  return std::move(**text);
}

}  // namespace

// Nothing is checked here: mc "1.20.1" with loader "0.15.7" gives "1.20.1-fabric0.15.7", and
// install_fabric validates the result.
std::string fabric_version_id(std::string_view mc, std::string_view loader_version) {
  return fmt::format("{}-fabric{}", mc, loader_version);
}

Result<std::string> install_fabric(const fs::path& shared, std::string_view mc, std::string_view loader_version,
                                   bool verify, const InstallServices& services) {
  report_install_progress(services.progress, ProgressStage::loader, fmt::format("Установка Fabric {}", loader_version),
                          0, 0, 0);
  // The id names the version's folder, and both versions go into the request's path:
  // neither may hold a separator or anything else the path rules refuse.
  const std::string id = fabric_version_id(mc, loader_version);
  // `mc` is checked on its own because it goes into the request address as well as into the id.
  if (auto ok = mc_version::check_version_id(mc); !ok) return std::unexpected(ok.error());
  if (auto ok = mc_version::check_version_id(id); !ok) return std::unexpected(ok.error());
  const fs::path path = mc_version::version_json_path(shared, id);
  // `held` lives until the function returns, so the check, fetch and write below all happen under
  // it.
  auto held = lock_installation(path, services.token);
  if (!held) return std::unexpected(held.error());

  if (!stored_profile(path)) {
    const std::string url = fmt::format("{}/v2/versions/loader/{}/{}/profile/json", kFabricMeta, mc, loader_version);
    auto text = http::get_text(services.client, url, std::nullopt, kProfileTimeout, kProfileLimit,
                               http::UrlPolicy::AnyHttps, services.token);
    if (!text) return std::unexpected(text.error());
    // The strict parse only checks the text and reports faults in the reader's terms; the ordered
    // parse below builds the tree that is written, with key order kept.
    auto document = json::parse_strict(*text, json::RepeatedKeys::keep_last);
    if (!document) return fail(ErrorCode::minecraft_install, "Некорректный профиль Fabric", document.error().text());
    nlohmann::ordered_json profile;
    try {
      profile = nlohmann::ordered_json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
      return fail(ErrorCode::minecraft_install, "Некорректный профиль Fabric", json::describe_exception(e));
    }
    // The profile's own non-empty string "id" is replaced with the Fabric id (e.g.
    // "1.20.1-fabric0.15.7"), so the stored file names itself by the folder it sits in.
    if (profile.is_object() && profile.contains("id") && profile["id"].is_string() &&
        !profile["id"].get<std::string>().empty())
      profile["id"] = id;
    if (auto written = fsutil::write_json_atomic(path, profile); !written) return std::unexpected(written.error());
  }

  // The stored version is loaded for the current platform, so only the libraries that apply to it
  // are fetched.
  auto version = mc_version::load_version(shared, id, services.platform);
  if (!version) return std::unexpected(version.error());
  if (auto s = download_libraries(shared, version->libraries,
                                  {std::string(kFabricMaven), std::string(mc_version::kMojangLibraries)},
                                  "Библиотеки Fabric", ProgressStage::loader, verify, services);
      !s)
    return std::unexpected(s.error());
  return id;
}

}  // namespace vexa::installer
