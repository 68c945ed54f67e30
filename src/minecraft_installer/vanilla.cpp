/*
 * Installs a vanilla version below the shared folder and checks an installed one offline.
 * install_vanilla holds an install lock on the version file, fetches that file through Mojang's
 * manifest when it is missing or unreadable, then loads it and ensures, in order, the client jar,
 * the logging configuration, the libraries, the asset index and the asset objects. Each step first
 * keeps files whose size matches, and whose SHA-1 matches too when `verify` is set. Single files
 * go through download_one with three attempts; libraries and asset objects are queued as
 * DownloadTasks, deduplicated, and handed to download_batch with a fixed number of workers.
 */
#include "minecraft_installer/vanilla.h"

#include <unordered_set>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "http/download.h"
#include "http/request.h"
#include "log/logger.h"
#include "mc_version/manifest.h"
#include "mc_version/maven.h"
#include "minecraft_installer/download_batch.h"
#include "minecraft_installer/install_lock.h"
#include "minecraft_installer/repository_digest.h"
#include "minecraft_installer/sources.h"
#include "paths/paths.h"
#include "platform/file_stat.h"

namespace vexa::installer {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mc_version::ResolvedLibrary;
using mc_version::ResolvedVersion;

namespace {

constexpr auto kManifestTimeout = 20s;
// 16u << 20 is 16 MiB, the cap on the manifest body that get_text may read.
constexpr std::uint32_t kManifestLimit = 16u << 20;
// Attempts for each file fetched alone (version file, client jar, logging config, asset index);
// batched files use download_batch's own handling.
constexpr std::uint32_t kSingleFileAttempts = 3;
constexpr std::size_t kLibraryWorkers = 6;
constexpr std::size_t kAssetWorkers = 8;

// A size of 0 means unknown, so no size check is asked for: 0 gives nullopt, 1234 gives 1234.
std::optional<std::uint64_t> positive(std::uint64_t size) { return size > 0 ? std::optional(size) : std::nullopt; }

// An empty SHA-1 means no digest check on the download.
std::optional<http::ExpectedDigest> sha1_digest(const std::string& sha1) {
  if (sha1.empty()) return std::nullopt;
  return http::ExpectedDigest{http::HashKind::Sha1, sha1};
}

// Fetches one file from its single URL into `target`, checking size and SHA-1 when they are given,
// under the AnyHttps URL policy and the services' cancel token.
Status download_one(const std::string& url, const fs::path& target, std::optional<std::uint64_t> size,
                    const std::string& sha1, const InstallServices& services,
                    const http::DownloadProgress& progress = {}) {
  http::DownloadRequest request{.expected_size = size,
                                .expected_digest = sha1_digest(sha1),
                                .mirrors = {url},
                                .target = target,
                                .attempts = kSingleFileAttempts,
                                .policy = http::UrlPolicy::AnyHttps};
  return http::download_file(request, services.client, services.token, progress, services.logger, services.clock);
}

// The stored version file, when it reads as a version record.
bool has_version_file(const fs::path& path) {
  // The outer result is a read failure and the inner optional is absence; either one, or text that
  // does not parse as a version record, counts as missing and leads to a new fetch.
  auto text = fsutil::read_file_if_present(path, fsutil::kMaxDataFileBytes);
  return text && *text && mc_version::read_version_json(**text).has_value();
}

// Reads the version manifest, finds `version_id` in it and downloads the version file to `path`;
// the size is unknown here, so only the manifest's SHA-1 guards the download.
Status fetch_version_file(const fs::path& path, std::string_view version_id, const InstallServices& services) {
  auto text = http::get_text(services.client, kVersionManifestUrl, std::nullopt, kManifestTimeout, kManifestLimit,
                             http::UrlPolicy::AnyHttps, services.token);
  if (!text) return std::unexpected(text.error());
  auto manifest = mc_version::read_version_manifest(*text);
  if (!manifest) return fail(ErrorCode::minecraft_install, "Ошибка списка версий Minecraft", manifest.error().text());
  const auto* entry = mc_version::find_manifest_entry(*manifest, version_id);
  if (!entry) {
    return fail(ErrorCode::minecraft_install, "Версия Minecraft не найдена",
                fmt::format("Версия Minecraft {} отсутствует в официальном манифесте Mojang.", version_id));
  }
  return download_one(entry->url, path, std::nullopt, entry->sha1, services);
}

Status ensure_client_jar(const fs::path& shared, const ResolvedVersion& version, bool verify,
                         const InstallServices& services) {
  // A version with no client download needs no jar, and this step succeeds without doing anything.
  const auto client = mc_version::client_download(version.downloads);
  if (!client) return {};
  const fs::path target = paths::client_jar_path(shared, version.clientVersion);
  const auto size = positive(client->size);
  if (is_file_intact(target, size, client->sha1, verify, services.token)) return {};
  const std::string label = fmt::format("Загрузка клиента Minecraft {}", version.id);
  // Reports 0 of 1 files before the download starts; the callback below then adds bytes to the
  // same label as they arrive.
  report_install_progress(services.progress, ProgressStage::minecraft, label, size.value_or(0), 0, 1);
  SingleFileProgress progress(services.progress, ProgressStage::minecraft, label, size.value_or(0));
  // The lambda holds `progress` by reference and is used only during this call.
  return download_one(client->url, target, size, client->sha1, services,
                      [&progress](std::int64_t delta) { progress.add_bytes(delta); });
}

Status ensure_logging_config(const fs::path& shared, const ResolvedVersion& version, bool verify,
                             const InstallServices& services) {
  // Only versions that name a client logging file get one, stored as assets/log_configs/<id>.
  if (!version.logging || !version.logging->client) return {};
  const auto& file = version.logging->client->file;
  const fs::path target = shared / "assets" / "log_configs" / file.id;
  const auto size = positive(file.size);
  if (is_file_intact(target, size, file.sha1, verify, services.token)) return {};
  return download_one(file.url, target, size, file.sha1, services);
}

// The asset index in place (always checked by digest), its copy under its digest, and
// its content.
Result<mc_version::AssetIndexJson> ensure_asset_index(const fs::path& shared, const mc_version::AssetIndexRef& ref,
                                                      const InstallServices& services) {
  const fs::path indexes = shared / "assets" / "indexes";
  if (auto made = fsutil::ensure_dir(indexes); !made) return std::unexpected(made.error());
  // A copy under the digest that a killed run was writing.
  fsutil::sweep_stale_temp_files_in(indexes);
  const fs::path path = indexes / (ref.id + ".json");
  // Always checked with verify = true, whatever the caller passed, because the index decides which
  // asset objects are fetched.
  if (!is_file_intact(path, ref.size, ref.sha1, true, services.token)) {
    if (auto done = download_one(ref.url, path, positive(ref.size), ref.sha1, services); !done)
      return std::unexpected(done.error());
  }
  auto text = fsutil::read_file_bounded(path, fsutil::kMaxDataFileBytes);
  if (!text) return std::unexpected(text.error());
  // A second copy named after the digest is kept beside the one named after the id; it is skipped
  // when the two names are the same, and a copy already of the right size stays.
  if (!ref.sha1.empty()) {
    const fs::path copy = indexes / (ref.sha1 + ".json");
    if (copy != path && !is_file_intact(copy, ref.size, ref.sha1, false, services.token))
      (void)fsutil::write_file_atomic(copy, *text);
  }
  auto index = mc_version::read_asset_index(*text);
  if (!index) return fail(ErrorCode::minecraft_install, "Повреждённый индекс ресурсов Minecraft", index.error().text());
  return std::move(*index);
}

// The assets folder, looked into through one handle: thousands of checks of objects each
// walk three names instead of the whole path.
class AssetsFolder {
 public:
  // FolderHandle::open may give nothing; size() then stats the full path instead.
  explicit AssetsFolder(fs::path dir) : dir_(std::move(dir)), handle_(platform::FolderHandle::open(dir_)) {}

  // The length of the regular file there; none for anything else.
  std::optional<std::uint64_t> size(const std::string& relative) const {
    // Follows links, so a link to a regular file counts with the target's length.
    auto st = handle_ ? handle_->stat_follow(relative) : platform::stat_follow(dir_ / relative);
    if (!st || !st->is_regular()) return std::nullopt;
    return st->size;
  }
  fs::path path(const std::string& relative) const { return dir_ / relative; }

 private:
  fs::path dir_;
  std::optional<platform::FolderHandle> handle_;
};

// Compares the length first, through the handle; the file is hashed only when `verify` is set and
// the length fits.
bool object_intact(const AssetsFolder& assets, const std::string& relative, const mc_version::AssetObject& object,
                   bool verify, const CancelToken& token) {
  const auto length = assets.size(relative);
  if (!length || !size_fits(*length, object.size)) return false;
  if (!verify) return true;
  return is_file_intact(assets.path(relative), object.size, object.hash, true, token);
}

Status ensure_asset_objects(const fs::path& shared, const mc_version::AssetIndexJson& index, bool verify,
                            const InstallServices& services) {
  std::vector<DownloadTask> queue;
  // Holds views into `index.objects` hashes, which outlive the loop; many names share one object,
  // and each hash is queued once.
  std::unordered_set<std::string_view> seen;
  const AssetsFolder assets(shared / "assets");
  for (const auto& [name, object] : index.objects) {
    auto location = mc_version::asset_object_location(object.hash);
    // A failure to place a hash stops the whole step; an empty location skips that object.
    if (!location) return std::unexpected(location.error());
    if (!*location || !seen.insert(object.hash).second) continue;
    if (object_intact(assets, (*location)->relative_path, object, verify, services.token)) continue;
    queue.push_back(DownloadTask{.urls = {std::move((*location)->url)},
                                 .target = assets.path((*location)->relative_path),
                                 .size = object.size,
                                 .sha1 = object.hash});
  }
  if (queue.empty()) return {};
  services.logger.log_info("minecraft", fmt::format("Загрузка ресурсов Minecraft: {} файлов", queue.size()));
  // All missing objects go in one batch of kAssetWorkers workers.
  return download_batch(std::move(queue), "Ресурсы Minecraft", ProgressStage::minecraft, kAssetWorkers, services);
}

}  // namespace

// Checks one library file: its size when known, and with `verify` its SHA-1. A record without a
// SHA-1 uses the one read from beside the file, or "" when there is none.
bool library_intact(const fs::path& shared, const ResolvedLibrary& library, bool verify, const CancelToken& token) {
  const fs::path file = paths::library_path(shared, library.path);
  std::string sha1 = library.sha1;
  if (verify && sha1.empty()) sha1 = read_sha1_beside(file).value_or("");
  // A size of 0 or less is treated as unknown.
  const auto size = library.size > 0 ? std::optional(static_cast<std::uint64_t>(library.size)) : std::nullopt;
  return is_file_intact(file, size, sha1, verify, token);
}

Status download_libraries(const fs::path& shared, const std::vector<ResolvedLibrary>& libraries,
                          const std::vector<std::string>& extra_repositories, const std::string& label,
                          ProgressStage stage, bool verify, const InstallServices& services) {
  std::vector<DownloadTask> queue;
  std::unordered_set<std::string> seen;
  for (const auto& library : libraries) {
    // Entries without a path are skipped; for a repeated path only the first entry is used.
    if (library.path.empty() || !seen.insert(library.path).second) continue;
    if (library_intact(shared, library, verify, services.token)) continue;
    // A library's own URL counts only when something other than white space is left after
    // trimming.
    const auto own = paths::trim_white_space(library.url);
    queue.push_back(
        DownloadTask{.urls = mc_version::library_url_candidates(
                         library.path, own.empty() ? std::nullopt : std::optional(own), extra_repositories),
                     .target = paths::library_path(shared, library.path),
                     .size = library.size > 0 ? std::optional(static_cast<std::uint64_t>(library.size)) : std::nullopt,
                     .sha1 = library.sha1,
                     .needs_digest = true});
  }
  if (queue.empty()) return {};
  services.logger.log_info("minecraft", fmt::format("Загрузка библиотек ({}): {} шт.", label, queue.size()));
  return download_batch(std::move(queue), label, stage, kLibraryWorkers, services);
}

Result<ResolvedVersion> install_vanilla(const fs::path& shared, std::string_view version_id, bool verify,
                                        const InstallServices& services) {
  // Reports the start before any check, so the stage shows even when everything is already in
  // place.
  report_install_progress(services.progress, ProgressStage::minecraft,
                          fmt::format("Установка Minecraft {}", version_id), 0, 0, 0);
  // The id is checked before it is used to build the version file's path.
  if (auto ok = mc_version::check_version_id(version_id); !ok) return std::unexpected(ok.error());
  const fs::path version_file = mc_version::version_json_path(shared, version_id);
  // `held` lives until the function returns, so every step below runs under the lock.
  auto held = lock_installation(version_file, services.token);
  if (!held) return std::unexpected(held.error());

  if (!has_version_file(version_file)) {
    if (auto fetched = fetch_version_file(version_file, version_id, services); !fetched)
      return std::unexpected(fetched.error());
  }
  // Loads the stored version file for the services' platform; its error is returned unchanged.
  auto version = mc_version::load_version(shared, version_id, services.platform);
  if (!version) return version;
  if (auto s = ensure_client_jar(shared, *version, verify, services); !s) return std::unexpected(s.error());
  if (auto s = ensure_logging_config(shared, *version, verify, services); !s) return std::unexpected(s.error());
  // Mojang's library repository comes right after each library's own URL, ahead of the fixed
  // repositories.
  if (auto s = download_libraries(shared, version->libraries, {std::string(mc_version::kMojangLibraries)},
                                  "Библиотеки Minecraft", ProgressStage::minecraft, verify, services);
      !s)
    return std::unexpected(s.error());
  // A version without an asset index is complete once its libraries are in place.
  if (!version->assetIndex) return version;
  auto index = ensure_asset_index(shared, *version->assetIndex, services);
  if (!index) return std::unexpected(index.error());
  if (auto s = ensure_asset_objects(shared, *index, verify, services); !s) return std::unexpected(s.error());
  return version;
}

// Repeats the install checks without any download. The jar is checked against its download entry,
// or with no size and no SHA-1 when the version has none. Every library with a path must pass
// library_intact. The asset index must exist and parse, and each object must have exactly the
// index's size; objects are never hashed here, even with `verify`.
bool verify_installed_version(const fs::path& shared, const ResolvedVersion& version, bool verify,
                              const CancelToken& token) {
  const auto client = mc_version::client_download(version.downloads);
  const fs::path jar = paths::client_jar_path(shared, version.clientVersion);
  if (client) {
    if (!is_file_intact(jar, positive(client->size), client->sha1, verify, token)) return false;
  } else if (!is_file_intact(jar, std::nullopt, "", verify, token)) {
    return false;
  }
  for (const auto& library : version.libraries) {
    if (!library.path.empty() && !library_intact(shared, library, verify, token)) return false;
  }
  if (!version.assetIndex) return true;
  auto text = fsutil::read_file_if_present(shared / "assets" / "indexes" / (version.assetIndex->id + ".json"),
                                           fsutil::kMaxDataFileBytes);
  if (!text || !*text) return false;
  auto index = mc_version::read_asset_index(**text);
  if (!index) return false;
  const AssetsFolder assets(shared / "assets");
  for (const auto& [name, object] : index->objects) {
    const auto location = mc_version::asset_object_location(object.hash);
    if (!location) return false;
    // A missing object gives nullopt, which never equals the size, so it counts as incomplete.
    if (*location && assets.size((*location)->relative_path) != object.size) return false;
  }
  return true;
}

}  // namespace vexa::installer
