/*
 * Installs a Java runtime from Mojang's service into a staging folder. It fetches the runtime
 * index, takes this platform's entry and picks a component build of the requested major. It then
 * fetches that build's file manifest, creates every folder, queues each downloadable file and
 * downloads the files in a worker pool. The workers share the read-only `tasks` vector, indexed by
 * item number, and one BatchProgress that all of them feed. Fetch or parse failures of the two
 * documents answer not_available so another source can be tried; cancellation and failures of
 * single files end the installation.
 */
#include "java_manager/mojang_runtime.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "http/download.h"
#include "http/download_pool.h"
#include "http/request.h"
#include "java_manager/java_info.h"
#include "java_manager/runtime_sources.h"
#include "paths/paths.h"
#include "platform/os_error.h"
#include "service_state/batch_progress.h"

namespace vexa::java {

namespace fs = std::filesystem;

namespace {

// The size limits are 4 << 20 = 4,194,304 bytes for the index and 16 << 20 = 16,777,216 bytes for
// a manifest.
constexpr std::chrono::seconds kIndexTimeout{20};
constexpr std::uint32_t kIndexLimit = 4u << 20;
constexpr std::chrono::seconds kManifestTimeout{25};
constexpr std::uint32_t kManifestLimit = 16u << 20;
constexpr std::size_t kMaxWorkers = 6;

// One file to fetch: where it goes inside staging, its manifest download entry (address, size,
// SHA-1), and whether it gets execute rights.
struct RuntimeFileTask {
  fs::path target;
  MojangRawDownload raw;
  bool executable = false;
};

// Fetches one of the two documents; none when the source should be given up (a warning
// is logged), the cancelled error when the token was set.
Result<std::optional<std::string>> fetch_document(const RuntimeServices& s, std::string_view url,
                                                  std::chrono::seconds timeout, std::uint32_t limit,
                                                  std::string_view warning, const CancelToken& token) {
  auto text = http::get_text(s.client, url, std::nullopt, timeout, limit, http::UrlPolicy::AnyHttps, token);
  if (text) return std::optional<std::string>(std::move(*text));
  // Cancellation is passed on as an error, so a cancelled fetch does not fall back to another
  // source.
  if (text.error().code == ErrorCode::cancelled) return fail(text.error());
  s.logger.log_warn("java", fmt::format("{}: {}", warning, text.error().text()));
  return std::optional<std::string>();
}

// Walks the components listed for the major in order. A component that is missing or has no builds
// is skipped, and so is one whose first build parses to another major, even when later builds
// would fit.
const MojangRuntimeEntry* choose_build(const std::map<std::string, std::vector<MojangRuntimeEntry>>& components,
                                       std::uint32_t major) {
  for (const auto name : mojang_runtime_components(major)) {
    auto it = components.find(std::string(name));
    if (it == components.end() || it->second.empty()) continue;
    // Only the newest build of a component counts.
    const auto& newest = it->second.front();
    if (parse_java_major(newest.version.name) == major) return &newest;
  }
  return nullptr;
}

// A file already in place with the right size and SHA-1 (a resumed installation).
bool is_intact(const RuntimeFileTask& task, const CancelToken& token) {
  // The size is checked before hashing, so a file of the wrong length is never read. A failed hash
  // also counts as not intact.
  std::error_code ec;
  const auto status = fs::status(task.target, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  if (fs::file_size(task.target, ec) != task.raw.size || ec) return false;
  auto digest = hash::hash_file(task.target, hash::Algorithm::Sha1, token);
  return digest && paths::iequals_ascii(*digest, task.raw.sha1);
}

// The runtime's programs must start here: executables get 0755, the rest 0644.
Status set_mode(const RuntimeFileTask& task) {
  std::error_code ec;
  const auto mode = task.executable ? fs::perms(0755) : fs::perms(0644);
  // The mode replaces all bits: 0755 is rwxr-xr-x and 0644 is rw-r--r--. It is applied to intact
  // files as well, so a resumed installation restores the modes.
  fs::permissions(task.target, mode, fs::perm_options::replace, ec);
  if (ec) return fail(user_error_from_io(ec));
  return {};
}

Status download_runtime_file(const RuntimeServices& s, const RuntimeFileTask& task, BatchProgress& batch,
                             const CancelToken& token) {
  if (is_intact(task, token)) {
    // A file kept from before still adds its full size, so the batch's bytes reach `bytes_total`.
    batch.add_bytes(static_cast<std::int64_t>(task.raw.size));
  } else {
    http::DownloadRequest request{
        .expected_size = task.raw.size,
        .expected_digest = http::ExpectedDigest{.kind = hash::Algorithm::Sha1, .hex = task.raw.sha1},
        .mirrors = {task.raw.url},
        .target = task.target,
        .attempts = 3,
        .policy = http::UrlPolicy::AnyHttps,
    };
    auto done = http::download_file(
        request, s.client, token, [&](std::int64_t delta) { batch.add_bytes(delta); }, s.logger, s.clock);
    // A failed download returns before the mode is set and before the file counts as done.
    if (!done) return done;
  }
  if (auto mode = set_mode(task); !mode) return mode;
  batch.file_done();
  return {};
}

}  // namespace

bool is_safe_runtime_path(std::string_view path) {
  // Any "..", even inside a name like "a..b", rejects the path, as does a leading "/" or any
  // backslash. Then any report from check_relative_path rejects it too.
  if (path.find("..") != std::string_view::npos || path.starts_with('/') || path.find('\\') != std::string_view::npos)
    return false;
  return !paths::check_relative_path(path).has_value();
}

Result<SourceResult> install_mojang_runtime(const RuntimeServices& s, std::uint32_t major, const fs::path& staging,
                                            const CancelToken& token, const ProgressCallback& progress) {
  // With no components for the major, not_available comes back before any network request.
  if (mojang_runtime_components(major).empty()) return SourceResult::not_available;

  auto index_text = fetch_document(s, kMojangRuntimeIndexUrl, kIndexTimeout, kIndexLimit,
                                   "Не удалось получить индекс Java от Mojang", token);
  // fetch_document fails only on cancellation; every other fetch problem arrives as an empty
  // optional.
  if (!index_text) return fail(index_text.error());
  if (!*index_text) return SourceResult::not_available;
  auto index = read_mojang_runtime_index(**index_text);
  if (!index) return SourceResult::not_available;
  auto platform_entry = index->find(std::string(s.platform.mojang_runtime_platform));
  if (platform_entry == index->end()) return SourceResult::not_available;
  const MojangRuntimeEntry* build = choose_build(platform_entry->second, major);
  if (!build) return SourceResult::not_available;

  report_java_progress(progress, fmt::format("Загрузка официальной Java {} ({})", major, build->version.name));

  auto manifest_text = fetch_document(s, build->manifest.url, kManifestTimeout, kManifestLimit,
                                      "Не удалось загрузить манифест Mojang Java", token);
  if (!manifest_text) return fail(manifest_text.error());
  if (!*manifest_text) return SourceResult::not_available;
  auto manifest = read_mojang_files_manifest(**manifest_text);
  if (!manifest) return SourceResult::not_available;

  // Only from here on is anything written to staging, so every earlier not_available leaves the
  // disk untouched.
  if (auto made = fsutil::ensure_dir(staging); !made) return fail(made.error());
  std::vector<RuntimeFileTask> tasks;
  for (const auto& [path, file] : manifest->files) {
    if (!is_safe_runtime_path(path)) continue;
    const fs::path out = staging / fs::path(path);
    // Folder entries are made at once. Entries of other types, and files without a raw download,
    // are not fetched.
    if (file.type == "directory") {
      if (auto made = fsutil::ensure_dir(out); !made) return fail(made.error());
    } else if (file.type == "file" && file.downloads && file.downloads->raw) {
      tasks.push_back({out, *file.downloads->raw, file.executable});
    }
  }
  // Every folder exists before the workers start, so they never race to make one.
  for (const auto& task : tasks)
    if (auto made = fsutil::ensure_dir(task.target.parent_path()); !made) return fail(made.error());

  std::uint64_t bytes_total = 0;
  for (const auto& task : tasks) bytes_total += task.raw.size;
  const std::string label = fmt::format("Установка Java {}", major);
  // A manifest without files still counts as installed. The caller's probe then finds no java and
  // fails.
  if (tasks.empty()) {
    report_java_progress(progress, label);
    return SourceResult::installed;
  }
  BatchProgress batch(progress, ProgressStage::java, label, bytes_total, tasks.size(), s.clock);
  batch.start();
  // The pool runs `tasks.size()` items on at most kMaxWorkers = 6 workers. Each worker gets an
  // item index and a token to pass on.
  auto done = http::run_download_pool(tasks.size(), kMaxWorkers, token, [&](std::size_t item, const CancelToken& t) {
    return download_runtime_file(s, tasks[item], batch, t);
  });
  // The first failure is returned; files already written stay in staging.
  if (!done) return fail(done.error());
  return SourceResult::installed;
}

}  // namespace vexa::java
