/*
 * Runs a list of download tasks on a bounded worker pool that feeds one shared progress object,
 * and decides whether a file already on disk may be kept. A task with no SHA-1 of its own that
 * needs one first looks up the digest its repository publishes, downloads against it, and then
 * stores it beside the file. The byte total is the sum of the known sizes, capped at the largest
 * 64-bit value. size_fits and is_file_intact are standalone checks that the installers call before
 * they queue a file.
 */
#include "minecraft_installer/download_batch.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "hash/digest.h"
#include "http/download.h"
#include "http/download_pool.h"
#include "minecraft_installer/repository_digest.h"
#include "paths/paths.h"
#include "platform/file_stat.h"
#include "service_state/batch_progress.h"

namespace vexa::installer {

namespace fs = std::filesystem;

namespace {

// Floor on download attempts, so a task with only one or two addresses still gets three tries.
constexpr std::uint32_t kMinAttempts = 3;

// Runs one task under the pool's token, which the pool cancels for every worker once any task
// fails; `progress` is the one object that all workers of the batch report into.
Status run_task(const DownloadTask& task, BatchProgress& progress, const InstallServices& services,
                const CancelToken& token) {
  std::string sha1 = task.sha1;
  // The repository digest is fetched only when no SHA-1 was given and the task needs one; a task
  // with neither is downloaded with only its size to check against.
  const bool from_repository = sha1.empty() && task.needs_digest;
  if (from_repository) {
    auto digest = fetch_repository_sha1(task.urls, task.target.filename().string(), services, token);
    if (!digest) return std::unexpected(digest.error());
    sha1 = *digest;
  }
  // Attempts are the larger of 3 and the number of addresses, e.g. one address gives 3 attempts
  // and five addresses give 5; with an empty `sha1` the download carries no expected digest.
  http::DownloadRequest request{
      .expected_size = task.size,
      .expected_digest = sha1.empty() ? std::nullopt : std::optional(http::ExpectedDigest{http::HashKind::Sha1, sha1}),
      .mirrors = task.urls,
      .target = task.target,
      .attempts = std::max<std::uint32_t>(kMinAttempts, static_cast<std::uint32_t>(task.urls.size())),
      .policy = http::UrlPolicy::AnyHttps};
  auto done = http::download_file(
      request, services.client, token, [&progress](std::int64_t delta) { progress.add_bytes(delta); }, services.logger,
      services.clock);
  if (!done) return done;
  // The fetched digest is stored beside the file only after a successful download, so a failed
  // transfer never leaves a stored digest next to a missing or partial file.
  if (from_repository) write_sha1_beside(task.target, sha1);
  progress.file_done();
  return {};
}

}  // namespace

Status download_batch(std::vector<DownloadTask> tasks, const std::string& label, ProgressStage stage,
                      std::size_t worker_limit, const InstallServices& services) {
  if (tasks.empty()) return {};
  std::uint64_t bytes_total = 0;
  for (const auto& task : tasks) {
    const std::uint64_t add = task.size.value_or(0);
    // Unknown sizes add 0, and the sum saturates: with a total of UINT64_MAX - 10, adding 20 gives
    // UINT64_MAX instead of wrapping to 9.
    bytes_total = add > UINT64_MAX - bytes_total ? UINT64_MAX : bytes_total + add;
  }
  BatchProgress progress(services.progress, stage, label, bytes_total, tasks.size(), services.clock);
  progress.start();
  // The pool's own child token stops every worker at the first failure, and the pool
  // returns only once they have all ended.
  return http::run_download_pool(
      tasks.size(), worker_limit, services.token,
      [&](std::size_t item, const CancelToken& token) { return run_task(tasks[item], progress, services, token); });
}

// Examples: an expected size of 5 rejects a length of 4; an expected size of 0 accepts any length,
// including 0; no expected size accepts 5 but rejects 0.
bool size_fits(std::uint64_t length, std::optional<std::uint64_t> size) {
  if (size) return *size == 0 || length == *size;
  return length > 0;
}

bool is_file_intact(const fs::path& path, std::optional<std::uint64_t> size, std::string_view sha1, bool verify,
                    const CancelToken& token) {
  // A missing path, a failed stat or a non-regular target (after links are followed) fails before
  // any hashing is done.
  const auto st = platform::stat_follow(path);
  if (!st || !st->is_regular() || !size_fits(st->size, size)) return false;
  // Without `verify` or without a digest, the size check alone decides, and the file is never
  // read.
  if (!verify || sha1.empty()) return true;
  auto digest = hash::hash_file(path, hash::Algorithm::Sha1, token);
  return digest && paths::iequals_ascii(*digest, sha1);
}

}  // namespace vexa::installer
