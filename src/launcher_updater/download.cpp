/*
 * Downloads the release file chosen by the last check to its target path and reports every outcome
 * of the transfer through the update state. A file already at the target with the listed size and
 * digest is accepted without a transfer. Otherwise the download slot is claimed, the phase
 * switches to "downloading", and http::download_file runs, with byte counts fed through
 * ProgressTally into the state. The slot is freed as soon as the transfer returns, and only then
 * is the final phase of downloaded, available or error written.
 */
#include "launcher_updater/download.h"

#include <fmt/format.h>

#include "http/download.h"
#include "log/logger.h"

namespace vexa::launcher_updater {

namespace {

// Tries granted to the download routine for its single mirror, the asset's own address.
constexpr std::uint32_t kAttempts = 4;

// The slot holds the download's token until the download ends, on every way out.
class DownloadClaim {
 public:
  // An empty token means the slot was not obtained; release then gives nothing back, so a slot
  // held by another download is never freed.
  explicit DownloadClaim(UpdaterState& updater) : updater_(updater), token_(updater.claim_download()) {}
  ~DownloadClaim() { release(); }
  DownloadClaim(const DownloadClaim&) = delete;
  DownloadClaim& operator=(const DownloadClaim&) = delete;

  const std::optional<CancelToken>& token() const { return token_; }
  // Releasing twice is harmless: the token is reset on the first call, so the explicit call after
  // the transfer and the destructor free the slot only once.
  void release() {
    if (token_) updater_.release_download();
    token_.reset();
  }

 private:
  UpdaterState& updater_;
  std::optional<CancelToken> token_;
};

// Shared by the reuse path and the finished transfer: the progress shows size of size, the speed
// is zero and any error is cleared.
void set_downloaded(LauncherUpdateState& s, const std::filesystem::path& target, std::uint64_t size) {
  s.phase = UpdatePhase::downloaded;
  s.downloaded_path = target.string();
  s.progress_bytes_done = size;
  s.progress_bytes_total = size;
  s.progress_speed = 0;
  s.error.reset();
}

}  // namespace

ProgressTally::ProgressTally(UpdaterState& updater, std::uint64_t total)
    : updater_(updater), total_(total), pacer_(updater.clock()) {}

void ProgressTally::report(std::int64_t delta) {
  pacer_.add(delta);
  // due is told whether the count has reached the total, so the final report is never held back by
  // pacing.
  if (!pacer_.due(pacer_.bytes_done() >= total_)) return;
  updater_.change([&](LauncherUpdateState& s) {
    s.progress_bytes_done = pacer_.bytes_done();
    s.progress_bytes_total = total_;
    s.progress_speed = pacer_.speed();
  });
}

Result<LauncherUpdateState> download_update(UpdaterState& updater) {
  const auto snapshot = updater.snapshot();
  // A download already under way: the state is answered and no second download starts.
  if (snapshot.phase == UpdatePhase::downloading) return snapshot;
  if (!snapshot.asset) {
    return fail(ErrorCode::download_failed, "Файл обновления не найден",
                "В последнем релизе GitHub отсутствует установочный файл для вашей ОС.");
  }
  if (!snapshot.latest_version) {
    return fail(ErrorCode::download_failed, "Версия неизвестна", "Проверьте обновления повторно.");
  }
  const LauncherReleaseAssetInfo asset = *snapshot.asset;
  auto target = update_target_path(updater.config().data_dir, *snapshot.latest_version, asset.name);
  // A refused file name fails the call itself instead of setting the error phase.
  if (!target) return fail(target.error());

  // Reuse needs no slot: a matching file at the target is taken as downloaded at once.
  if (existing_update_matches(*target, asset.size, asset.sha256)) {
    return updater.change([&](LauncherUpdateState& s) { set_downloaded(s, *target, asset.size); });
  }

  // One download at a time: the slot is claimed and the phase switched before any byte
  // is written, so two downloads never share the partial file.
  DownloadClaim claim(updater);
  if (!claim.token()) return updater.snapshot();
  // The phase is tested again inside the atomic change, since the snapshot taken at the top may be
  // stale by now.
  auto started = updater.change_if([](const LauncherUpdateState& s) { return s.phase != UpdatePhase::downloading; },
                                   [&](LauncherUpdateState& s) {
                                     s.phase = UpdatePhase::downloading;
                                     s.downloaded_path.reset();
                                     s.progress_bytes_done = 0;
                                     s.progress_bytes_total = asset.size;
                                     s.progress_speed = 0;
                                     s.error.reset();
                                   });
  if (!started) return updater.snapshot();

  ProgressTally tally(updater, asset.size);
  http::DownloadRequest request;
  request.expected_size = asset.size;
  // Without a listed SHA-256, the request carries no expected digest, only the size.
  if (asset.sha256) request.expected_digest = http::ExpectedDigest{http::HashKind::Sha256, *asset.sha256};
  request.mirrors = {asset.url};
  request.target = *target;
  request.attempts = kAttempts;
  request.policy = http::UrlPolicy::AllowedHosts;
  const auto& config = updater.config();
  auto done = http::download_file(
      request, *config.http, *claim.token(), [&](std::int64_t delta) { tally.report(delta); }, *config.logger,
      updater.clock());
  // The slot is freed before the final phase is written; the claim's destructor then finds nothing
  // left to release.
  claim.release();

  if (done) {
    updater.logger().log_info("updater", fmt::format("Обновление лаунчера скачано: {}", target->string()));
    return updater.change([&](LauncherUpdateState& s) { set_downloaded(s, *target, asset.size); });
  }
  // A cancellation returns to available with the done count and speed zeroed and no error, so the
  // same update can be downloaded again.
  if (done.error().code == ErrorCode::cancelled) {
    return updater.change([](LauncherUpdateState& s) {
      s.phase = UpdatePhase::available;
      s.progress_bytes_done = 0;
      s.progress_speed = 0;
      s.error.reset();
    });
  }
  // Any other failure keeps the byte counts as last reported and stores the error text.
  return updater.change([&](LauncherUpdateState& s) {
    s.phase = UpdatePhase::error;
    s.error = done.error().text();
    s.progress_speed = 0;
  });
}

void cancel_update_download(UpdaterState& updater) { updater.cancel_download(); }

}  // namespace vexa::launcher_updater
