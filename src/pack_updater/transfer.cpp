/*
 * Feeds one shared set of counters from many download workers and turns them into paced progress
 * events. TransferProgress::start builds the counters. Every report then goes through count under
 * the counters' mutex, and the event is sent only after the lock is released. download_pack_files
 * runs each URL-sourced manifest file through a download pool, reporting bytes as they arrive and
 * a file count as each one finishes.
 */
#include "pack_updater/transfer.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "http/download.h"
#include "http/download_pool.h"
#include "pack_updater/pack_paths.h"

namespace vexa::pack {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Example: a = kMax - 2 and b = 5 would wrap, so kMax is returned instead; the file count stops
// rising there rather than restarting from zero.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

std::string files_label(std::uint64_t done, std::uint64_t total) {
  return fmt::format("Загрузка файлов ({} / {})", done, total);
}

}  // namespace

TransferProgress TransferProgress::start(std::shared_ptr<const OperationContext> context, std::uint64_t bytes_done,
                                         std::uint64_t files_done, std::uint64_t bytes_total, std::uint64_t files_total,
                                         const Clock& clock) {
  auto counters = std::make_shared<TransferCounters>();
  // The pacer starts at the bytes already staged, so the bar of a resumed run does not drop back
  // to zero.
  counters->pacer = ProgressPacer(clock, bytes_done);
  counters->files_done = files_done;
  return TransferProgress{std::move(counters), std::move(context), bytes_total, files_total};
}

std::uint64_t TransferProgress::files_done() const {
  // Read under the same lock as every update, so a worker building a label sees a whole value.
  std::lock_guard lock(counters->mutex);
  return counters->files_done;
}

namespace {

// Changes the counters, whose lock the caller holds, and gives the event to send unless
// one went out too recently.
std::optional<InstallProgress> count(const TransferProgress& progress, ProgressStage stage, std::string label,
                                     std::int64_t bytes_delta, std::uint64_t files_delta, bool forced) {
  TransferCounters& c = *progress.counters;
  c.pacer.add(bytes_delta);
  c.files_done = add_saturating(c.files_done, files_delta);
  if (!c.pacer.due(forced)) return std::nullopt;
  return InstallProgress{.stage = stage,
                         .label = std::move(label),
                         .bytes_done = std::min(c.pacer.bytes_done(), progress.bytes_total),
                         .bytes_total = progress.bytes_total,
                         .files_done = c.files_done,
                         .files_total = progress.files_total,
                         .speed = c.pacer.speed()};
}

// Sent after the counters are released: a slow page never holds up the transfers.
void send(const TransferProgress& progress, const std::optional<InstallProgress>& report) {
  if (report && progress.context) send_progress_event(*progress.context, *report);
}

}  // namespace

void report_transfer_progress(const TransferProgress& progress, ProgressStage stage, std::string label,
                              std::int64_t bytes_delta, std::uint64_t files_delta, bool forced) {
  std::optional<InstallProgress> report;
  {
    std::lock_guard lock(progress.counters->mutex);
    report = count(progress, stage, std::move(label), bytes_delta, files_delta, forced);
  }
  send(progress, report);
}

void report_file_done(const TransferProgress& progress, ProgressStage stage, std::uint64_t last,
                      const FilesLabel& label) {
  std::optional<InstallProgress> report;
  {
    std::lock_guard lock(progress.counters->mutex);
    // Computed the same way count will compute it, so the label and the forcing test both see the
    // count this file brings. Example: last 10 with 9 done gives done 10, which forces the event.
    const std::uint64_t done = add_saturating(progress.counters->files_done, 1);
    report = count(progress, stage, label(done), 0, 1, done == last);
  }
  send(progress, report);
}

void report_archive_bytes(const TransferProgress& progress, const std::string& archive_id, std::int64_t delta) {
  report_transfer_progress(progress, ProgressStage::download, fmt::format("Загрузка архива {}", archive_id), delta, 0,
                           false);
}

Status download_pack_files(const PackDownloads& where, const std::vector<catalog::ManifestFile>& files,
                           const TransferProgress& progress, std::uint64_t files_label_total,
                           const CancelToken& token) {
  const PackFolder staging(where.files_folder);
  fsutil::RootGuard guard(staging.path());
  std::mutex guard_mutex;
  auto work = [&](std::size_t item, const CancelToken& stop) -> Status {
    // A cancel seen before the file starts ends this item before any path work or network use.
    if (auto ok = stop.check_cancelled(); !ok) return ok;
    // The queue is worked from its end.
    const catalog::ManifestFile& file = files[files.size() - 1 - item];
    const auto* source = std::get_if<catalog::UrlSource>(&file.source);
    // A file without a URL source succeeds at once, adding neither bytes nor a finished file to
    // the counters.
    if (!source) return {};
    auto target = staging.join(file.path);
    if (!target) return fail(target.error());
    // No folder is made below a link that leads out of the staging folder.
    {
      // The one guard is shared by every worker, so this mutex makes their checks take turns.
      std::lock_guard lock(guard_mutex);
      if (auto inside = guard.check(*target); !inside) return inside;
    }

    http::DownloadRequest request{.expected_size = file.size,
                                  .expected_digest = http::ExpectedDigest{http::HashKind::Sha256, file.sha256},
                                  .mirrors = {source->url},
                                  .target = *target,
                                  .attempts = 4,
                                  .policy = http::UrlPolicy::AllowedHosts};
    const http::DownloadProgress on_bytes = [&](std::int64_t delta) {
      // The label takes the finished count at the moment of each byte report, so the count shown
      // leaves this file out until report_file_done runs for it.
      report_transfer_progress(progress, ProgressStage::download, files_label(progress.files_done(), files_label_total),
                               delta, 0, false);
    };
    if (auto done = http::download_file(request, *where.client, stop, on_bytes, *where.logger, *where.clock); !done)
      return done;
    // Passing the label total as last forces the event once the count reaches that total, even
    // within 120 ms of the previous one.
    report_file_done(progress, ProgressStage::download, files_label_total,
                     [&](std::uint64_t done) { return files_label(done, files_label_total); });
    return {};
  };
  return http::run_download_pool(files.size(), where.workers, token, work);
}

}  // namespace vexa::pack
