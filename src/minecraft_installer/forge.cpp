/*
 * Installs Forge or NeoForge from their installer jar. It derives the target (ids, installer path
 * and addresses, cache folder), makes sure the jar is present and matches the SHA-1 its repository
 * publishes, reads it, and branches on the form of its install profile. The legacy form writes the
 * embedded version info and extracts the universal jar from the installer. The modern form writes
 * the installer's version.json and install profile beside each other, fetches the profile's
 * libraries and runs the processors with the known digests. Both forms end with a pass that
 * fetches every library of the loaded version still absent, all under a lock on the installer
 * file.
 */
#include "minecraft_installer/forge.h"

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "http/download.h"
#include "log/logger.h"
#include "mc_version/maven.h"
#include "mc_version/path_piece.h"
#include "mc_version/version.h"
#include "minecraft_installer/download_batch.h"
#include "minecraft_installer/install_lock.h"
#include "minecraft_installer/install_profile.h"
#include "minecraft_installer/installer_archive.h"
#include "minecraft_installer/processors.h"
#include "minecraft_installer/repository_digest.h"
#include "minecraft_installer/vanilla.h"
#include "paths/paths.h"

namespace vexa::installer {

namespace fs = std::filesystem;
using catalog::LoaderKind;

namespace {

// Fixed attempt count for the installer jar, which is fetched from the target's address list.
constexpr std::uint32_t kInstallerAttempts = 3;

// "1.7.10", "1.8", "1.8.9": the versions whose Forge files repeat the game version.
bool is_legacy_forge_minecraft(std::string_view mc) {
  // Only minor versions 7 and 8 take the legacy naming, e.g. "1.7.10" gives 7 and "1.20.1" gives
  // 20.
  const auto minor = paths::parse_minor_version(mc);
  return minor == 7u || minor == 8u;
}

// The loader version without a leading "{mc}-" (some packs write Forge's own form).
std::string_view own_version(std::string_view mc, std::string_view v) {
  // With mc "1.20.1", "1.20.1-47.2.0" becomes "47.2.0", and "47.2.0" stays as it is.
  const std::string prefix = std::string(mc) + "-";
  return v.starts_with(prefix) ? v.substr(prefix.size()) : v;
}

// Error for a version that fails the path-piece or relative-path checks; the version is shown
// through shown_name, not raw.
UserError unsafe_version(std::string_view version, std::string_view reason) {
  return user_error(ErrorCode::minecraft_install, "Небезопасная версия загрузчика",
                    fmt::format("Версия «{}»: {}.", mc_version::shown_name(version), reason));
}

// Matches two error titles by exact text; only these make read_installer delete the jar and fetch
// it again, so a change to those titles must be copied here.
bool damaged_installer(const UserError& e) {
  return e.title == "Повреждённый installer.jar" || e.title == "Ошибка чтения архива установщика";
}

// The installer jar in place and matching the digest its repository publishes (kept
// beside it after the first check, so later runs need no request).
Status ensure_installer(const ForgeInstallTarget& target, const InstallServices& services) {
  // A digest stored beside the jar by an earlier run is used without a request; an empty or
  // missing one leads to fetching the published digest.
  std::string sha1 = read_sha1_beside(target.installer_file).value_or("");
  bool from_repository = false;
  if (sha1.empty()) {
    auto published = fetch_repository_sha1(target.installer_urls, target.installer_file.filename().string(), services,
                                           services.token);
    if (!published) return std::unexpected(published.error());
    sha1 = *published;
    from_repository = true;
  }
  std::error_code ec;
  // symlink_status counts a link, even a dangling one, as present, so it is hashed, fails the
  // check and is removed; a stat error counts as absent.
  if (fs::exists(fs::symlink_status(target.installer_file, ec))) {
    auto digest = hash::hash_file(target.installer_file, hash::Algorithm::Sha1, services.token);
    // A matching jar is kept; a digest fetched in this call is stored beside it so later runs skip
    // the request.
    if (digest && paths::iequals_ascii(*digest, sha1)) {
      if (from_repository) write_sha1_beside(target.installer_file, sha1);
      return {};
    }
    // A hash that failed because of cancellation returns the cancellation instead of deleting a
    // jar that may be intact.
    if (auto ok = services.token.check_cancelled(); !ok) return ok;
    services.logger.log_warn("minecraft", fmt::format("Установщик {} повреждён и будет скачан заново: {}",
                                                      target.display_name, target.installer_file.string()));
    // The mismatching copy is removed before the download writes the target.
    fsutil::remove_path_if_present(target.installer_file);
  }
  services.logger.log_info(
      "minecraft", fmt::format("Скачивание установщика {}: {}", target.display_name, target.installer_urls.front()));
  // The installer's size is not known ahead, so only the SHA-1 checks the transfer.
  http::DownloadRequest request{.expected_size = std::nullopt,
                                .expected_digest = http::ExpectedDigest{http::HashKind::Sha1, sha1},
                                .mirrors = target.installer_urls,
                                .target = target.installer_file,
                                .attempts = kInstallerAttempts,
                                .policy = http::UrlPolicy::AnyHttps};
  if (auto done = http::download_file(request, services.client, services.token, {}, services.logger, services.clock);
      !done)
    return done;
  write_sha1_beside(target.installer_file, sha1);
  return {};
}

// Reads the installer, fetching it again once when the copy in place turns out damaged.
Result<InstallerContents> read_installer(const ForgeInstallTarget& target, const fs::path& shared,
                                         const InstallServices& services) {
  // At most two rounds: round 0, and one retry after a damaged jar has been deleted.
  for (int round = 0;; ++round) {
    if (auto ready = ensure_installer(target, services); !ready) return std::unexpected(ready.error());
    auto contents = read_installer_jar(target.installer_file, shared, target.work_dir, services.token, services.logger);
    // Returns on success, on any error in round 1, and on errors other than the two
    // damaged-installer titles.
    if (contents || round > 0 || !damaged_installer(contents.error())) return contents;
    services.logger.log_warn("minecraft", fmt::format("Установщик {} не читается ({}), скачиваем заново",
                                                      target.display_name, contents.error().text()));
    fsutil::remove_path_if_present(target.installer_file);
    // The stored digest is deleted too, so the next ensure_installer fetches the published digest
    // again instead of trusting the one kept beside the damaged jar.
    fsutil::remove_path_if_present(fs::path(target.installer_file.string() + ".sha1"));
  }
}

// Converts the strict tree into an ordered tree by dumping and parsing it again, so the written
// file keeps the installer's key order; a parse failure is reported as a damaged version.json.
Result<nlohmann::ordered_json> as_ordered(const json::Value& value) {
  try {
    return nlohmann::ordered_json::parse(json::without_repeat_notes(value).dump());
  } catch (const nlohmann::json::exception& e) {
    return fail(ErrorCode::minecraft_install, "Повреждённый version.json установщика", json::describe_exception(e));
  }
}

// The file stored under `id` also names itself `id`: a version file whose own "id" is
// empty or another text would not load under the name it was stored by.
Status write_version_file(const fs::path& shared, const std::string& id, const json::Value& document) {
  // The id is checked before it becomes a folder name; a document that is not an object is written
  // without an id change.
  if (auto ok = mc_version::check_version_id(id); !ok) return ok;
  auto ordered = as_ordered(document);
  if (!ordered) return std::unexpected(ordered.error());
  if (ordered->is_object()) (*ordered)["id"] = id;
  return fsutil::write_json_atomic(mc_version::version_json_path(shared, id), *ordered);
}

// Selects how final_pass decides that a library is already present.
enum class FinalRule { modern, legacy };

// Every library of the loaded version present (by the form's rule), the rest fetched.
Status final_pass(const fs::path& shared, const std::string& id, FinalRule rule, const ForgeInstallTarget& target,
                  bool verify, const InstallServices& services) {
  // Loads the version just written under `id` for the current platform, inheritance included as
  // load_version gives it.
  auto version = mc_version::load_version(shared, id, services.platform);
  if (!version) return std::unexpected(version.error());
  std::vector<mc_version::ResolvedLibrary> queued;
  for (const auto& library : version->libraries) {
    // Libraries with no path are skipped, since there is no file to check or fetch.
    if (library.path.empty()) continue;
    const fs::path file = paths::library_path(shared, library.path);
    bool present = false;
    if (rule == FinalRule::modern) {
      present = library_intact(shared, library, verify, services.token);
      // A modern library with a blank address cannot be fetched, so a regular, non-empty file is
      // accepted without size or digest checks; the pass runs after the processors for this
      // reason.
      if (!present && paths::trim_white_space(library.url).empty()) {
        // Made by the processors, never downloaded: there and not empty is enough.
        std::error_code ec;
        // `ec` is checked after both calls, so a stat or size error leaves the library absent; a
        // 0-byte file is queued too.
        present = fs::is_regular_file(fs::status(file, ec)) && fs::file_size(file, ec) > 0 && !ec;
      }
    } else {
      // Legacy libraries give no expected size, so any non-empty regular file passes unless
      // `verify` is set and a SHA-1 is known.
      present = is_file_intact(file, std::nullopt, library.sha1, verify, services.token);
    }
    if (!present) queued.push_back(library);
  }
  // Absent libraries are fetched only from the target's repository base.
  return download_libraries(shared, queued, {target.repository_base}, fmt::format("Библиотеки {}", target.display_name),
                            ProgressStage::loader, verify, services);
}

Result<std::string> install_modern(const fs::path& shared, std::string_view mc, const fs::path& java,
                                   const ForgeInstallTarget& target, const ModernInstallProfile& profile,
                                   const InstallerContents& contents, bool verify, const InstallServices& services) {
  if (!contents.version_json)
    return fail(ErrorCode::minecraft_install, "Некорректный установщик",
                "В архиве установщика отсутствует version.json.");
  auto document = json::parse_strict(*contents.version_json, json::RepeatedKeys::keep_last);
  if (!document)
    return fail(ErrorCode::minecraft_install, "Повреждённый version.json установщика", document.error().text());
  std::string id = target.version_id;
  // The id is the document's non-empty string "id", else the profile's "version", else the
  // target's own id, e.g. "1.20.1-forge-47.2.0".
  if (document->is_object() && document->contains("id") && (*document)["id"].is_string() &&
      !(*document)["id"].get<std::string>().empty())
    id = (*document)["id"].get<std::string>();
  else if (profile.version) id = *profile.version;
  if (auto s = write_version_file(shared, id, *document); !s) return std::unexpected(s.error());
  // install_profile.json is stored in the version's folder next to the version file just written.
  if (auto s = fsutil::write_file_atomic(
          mc_version::version_json_path(shared, id).parent_path() / "install_profile.json", *contents.install_profile);
      !s)
    return std::unexpected(s.error());

  // The installer's own libraries are resolved for this platform and fetched before the processors
  // run.
  auto libraries = mc_version::resolve_libraries(profile.libraries, services.platform);
  if (!libraries) return std::unexpected(libraries.error());
  if (auto s = download_libraries(shared, *libraries, {target.repository_base},
                                  fmt::format("Библиотеки установщика {}", target.display_name), ProgressStage::loader,
                                  verify, services);
      !s)
    return std::unexpected(s.error());

  ProcessorContext context{.shared = shared,
                           .minecraft = std::string(mc),
                           .installer = target.installer_file,
                           .java = java,
                           .display_name = target.display_name,
                           .repository_base = target.repository_base,
                           .digests = {},
                           .data_files = contents.data_files};
  // Digests are keyed by library path; a library without a SHA-1 is left out, and a repeated path
  // keeps its first digest.
  for (const auto& library : *libraries)
    if (!library.sha1.empty()) context.digests.emplace(library.path, library.sha1);
  // The final pass follows the processors because the files they make are accepted there only when
  // already present.
  if (auto s = run_install_processors(profile.data, profile.processors, context, services); !s)
    return std::unexpected(s.error());
  if (auto s = final_pass(shared, id, FinalRule::modern, target, verify, services); !s)
    return std::unexpected(s.error());
  return id;
}

Result<std::string> install_legacy(const fs::path& shared, const ForgeInstallTarget& target,
                                   const LegacyInstallProfile& profile, bool verify, const InstallServices& services) {
  std::string id = target.version_id;
  // A non-empty install target overrides the derived id.
  if (profile.install.target && !profile.install.target->empty()) id = *profile.install.target;
  if (auto s = write_version_file(shared, id, profile.versionInfo); !s) return std::unexpected(s.error());
  // The universal jar is extracted only when both its library name and its entry name inside the
  // installer are given.
  if (profile.install.path && profile.install.filePath) {
    auto universal = library_file(shared, *profile.install.path);
    if (!universal) return std::unexpected(universal.error());
    // The library path is confined to the shared folder before anything is written.
    if (auto inside = fsutil::ensure_inside_root(shared, *universal); !inside) return std::unexpected(inside.error());
    if (auto s = extract_installer_entry(target.installer_file, *profile.install.filePath, *universal, services.token);
        !s)
      return std::unexpected(s.error());
  }
  if (auto s = final_pass(shared, id, FinalRule::legacy, target, verify, services); !s)
    return std::unexpected(s.error());
  return id;
}

}  // namespace

// Legacy: mc "1.7.10" with "10.13.4.1614" or "1.7.10-10.13.4.1614" gives
// "1.7.10-10.13.4.1614-1.7.10". Other versions: "47.2.0" gives "1.20.1-47.2.0".
std::string forge_full_version(std::string_view mc, std::string_view loader_version) {
  if (is_legacy_forge_minecraft(mc)) {
    const std::string_view own = own_version(mc, loader_version);
    // Already Forge's full form ("1.7.10-10.13.4.1614-1.7.10").
    if (own != loader_version && own.ends_with("-" + std::string(mc))) return std::string(loader_version);
    return fmt::format("{}-{}-{}", mc, own, mc);
  }
  if (loader_version.starts_with(std::string(mc) + "-")) return std::string(loader_version);
  return fmt::format("{}-{}", mc, loader_version);
}

Result<ForgeInstallTarget> forge_install_target(const fs::path& shared, std::string_view mc,
                                                const catalog::Loader& loader) {
  ForgeInstallTarget t;
  const std::string_view v = loader.version;
  // For mc "1.20.1" and "47.2.0", the full version "1.20.1-47.2.0" differs from the variant
  // "1.20.1-47.2.0-1.20.1", so a second address is added; for "1.7.10" both match and there is one
  // address.
  if (loader.kind == LoaderKind::forge) {
    const std::string_view own = own_version(mc, v);
    t.display_name = fmt::format("Forge {}", own);
    t.version_id = fmt::format("{}-forge-{}", mc, own);
    t.full_version = forge_full_version(mc, v);
    t.repository_base = std::string(mc_version::kForgeMaven);
    t.installer_path = fmt::format("net/minecraftforge/forge/{0}/forge-{0}-installer.jar", t.full_version);
    t.work_dir = shared / ".installer-cache" / ("forge-" + t.full_version);
    t.installer_urls = {t.repository_base + "/" + t.installer_path};
    const std::string variant = fmt::format("{}-{}-{}", mc, own, mc);
    if (variant != t.full_version)
      t.installer_urls.push_back(
          fmt::format("{0}/net/minecraftforge/forge/{1}/forge-{1}-installer.jar", t.repository_base, variant));
  } else if (loader.kind == LoaderKind::neoforge) {
    // NeoForge versions are used as given, and neither the id nor the paths contain the game
    // version.
    t.display_name = fmt::format("NeoForge {}", v);
    t.version_id = fmt::format("neoforge-{}", v);
    t.full_version = std::string(v);
    t.repository_base = std::string(mc_version::kNeoForgeMaven);
    t.installer_path = fmt::format("net/neoforged/neoforge/{0}/neoforge-{0}-installer.jar", v);
    t.work_dir = shared / ".installer-cache" / fmt::format("neoforge-{}", v);
    t.installer_urls = {t.repository_base + "/" + t.installer_path};
  } else {
    return fail(ErrorCode::minecraft_install, "Внутренняя ошибка загрузчика", "Ожидался Forge или NeoForge.");
  }
  // Both versions name folders and files of the shared folder.
  for (std::string_view piece : {std::string_view(t.full_version), std::string_view(mc)}) {
    if (auto reason = mc_version::check_path_piece(piece)) return fail(unsafe_version(piece, *reason));
  }
  if (auto reason = paths::check_relative_path(t.installer_path)) return fail(unsafe_version(v, *reason));
  // The installer jar is stored in the shared library folder under its repository path.
  t.installer_file = paths::library_path(shared, t.installer_path);
  return t;
}

Result<std::string> install_forge(const fs::path& shared, std::string_view mc, const fs::path& java,
                                  const catalog::Loader& loader, bool verify, const InstallServices& services) {
  auto target = forge_install_target(shared, mc, loader);
  if (!target) return std::unexpected(target.error());
  report_install_progress(services.progress, ProgressStage::loader, fmt::format("Установка {}", target->display_name),
                          0, 0, 0);
  // The lock is taken on the installer file's path and held until install_forge returns.
  auto held = lock_installation(target->installer_file, services.token);
  if (!held) return std::unexpected(held.error());

  auto contents = read_installer(*target, shared, services);
  if (!contents) return std::unexpected(contents.error());
  if (!contents->install_profile) {
    return fail(ErrorCode::minecraft_install, "Некорректный установщик",
                fmt::format("В архиве {} отсутствует install_profile.json.", target->installer_file.string()));
  }
  // The profile reads as either the legacy or the modern form; anything else is reported as an
  // unsupported installer format.
  auto profile = read_install_profile(*contents->install_profile);
  if (!profile) {
    return fail(ErrorCode::minecraft_install,
                fmt::format("Неподдерживаемый формат установщика {}", target->display_name),
                "Файл install_profile.json имеет неизвестную структуру.");
  }
  if (const auto* legacy = std::get_if<LegacyInstallProfile>(&*profile))
    return install_legacy(shared, *target, *legacy, verify, services);
  return install_modern(shared, mc, java, *target, std::get<ModernInstallProfile>(*profile), *contents, verify,
                        services);
}

}  // namespace vexa::installer
