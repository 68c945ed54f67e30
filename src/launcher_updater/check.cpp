/*
 * Asks GitHub's latest-release listing whether a newer launcher release exists and records the
 * outcome in the shared update state. The switch to "checking" goes through change_if, so a second
 * check cannot start while one runs; the request, the bounded read of the body and the JSON parse
 * each end in check_failed when they fail. A 404 counts as a repository with no releases yet and
 * clears the stored release. On success the tag is compared with the running version, an asset is
 * chosen for this platform and install mode, and a matching file already on disk moves the phase
 * straight to "downloaded".
 */
#include "launcher_updater/check.h"

#include <chrono>

#include <fmt/format.h>

#include "http/request.h"
#include "launcher_updater/release.h"
#include "log/logger.h"
#include "paths/paths.h"

namespace vexa::launcher_updater {

namespace {

constexpr std::chrono::seconds kCheckTimeout{15};
// A listing is a few kilobytes; even a release with long notes and hundreds of files
// stays far below this. Anything longer is not read into memory.
constexpr std::uint64_t kListingLimit = 4u << 20;
constexpr std::string_view kScope = "updater";

// The phases in which a new check must not start; any other phase, such as "error" or
// "downloaded", lets one begin.
bool busy(UpdatePhase phase) {
  return phase == UpdatePhase::checking || phase == UpdatePhase::downloading || phase == UpdatePhase::installing;
}

// The failure ends the check; the fields of the previous check stay.
LauncherUpdateState check_failed(UpdaterState& updater, std::string text) {
  // A failed check still counts as a check, so checked_at moves forward while the version, asset
  // and download path keep their earlier values.
  const auto now = format_timestamp(updater.clock().wall_now(), true);
  return updater.change([&](LauncherUpdateState& s) {
    s.phase = UpdatePhase::error;
    s.error = std::move(text);
    s.checked_at = now;
  });
}

// kListingLimit >> 20 turns the limit of 4 << 20 bytes back into the 4 shown in the message.
UserError listing_too_large() {
  return user_error(ErrorCode::github_unavailable, "Слишком большой ответ GitHub",
                    fmt::format("Описание последнего релиза больше {} МБ. Проверка обновления прервана, "
                                "повторите её позже.",
                                kListingLimit >> 20));
}

Result<std::string> read_listing(http::HttpResponse& response, std::string_view url, const CancelToken& token) {
  // A declared length above the limit is refused before any byte is read; when the length is
  // missing, the counting read below enforces the limit.
  if (auto length = response.content_length(); length && *length > kListingLimit) return fail(listing_too_large());
  std::string body;
  bool over = false;
  auto end = response.read_body(
      [&](std::string_view piece) {
        // The test is written as limit minus held size, so it cannot overflow; body.size() never
        // exceeds the limit, so the subtraction never wraps. With 4,194,000 of 4,194,304 bytes
        // held, a 400-byte piece exceeds the 304 still allowed, and returning false stops the
        // read.
        over = piece.size() > kListingLimit - body.size();
        if (!over) body.append(piece);
        return !over;
      },
      token);
  // over is tested before end, so the size refusal wins over whatever read_body reports after the
  // callback stopped it.
  if (over) return fail(listing_too_large());
  if (!end) return fail(http::transport_error(end.error(), url));
  return body;
}

}  // namespace

LauncherUpdateState check_for_update(UpdaterState& updater) {
  const auto& config = updater.config();
  // Testing the phase and switching to "checking" are one step, so two checks never overlap.
  auto started = updater.change_if([](const LauncherUpdateState& s) { return !busy(s.phase); },
                                   [](LauncherUpdateState& s) {
                                     s.phase = UpdatePhase::checking;
                                     s.error.reset();
                                   });
  // Another check, a download or an installation is under way: the current state is answered and
  // no request is made.
  if (!started) return updater.snapshot();

  // The check cannot be cancelled: a token that nothing cancels is passed to both the request and
  // the body read.
  const CancelToken never_cancelled = new_cancel_token();
  const std::string& url = config.release_api_url;
  auto response = http::http_get(*config.http, url, http::UrlPolicy::AllowedHostsOrReleaseApi,
                                 {{"Accept", "application/vnd.github+json"}}, kCheckTimeout, never_cancelled);
  if (!response) {
    updater.logger().log_warn(kScope,
                              fmt::format("Не удалось проверить обновление лаунчера: {}", response.error().text()));
    return check_failed(updater, response.error().text());
  }
  const long status = response->status();
  // A 404 from the latest-release endpoint means no release exists yet; the check succeeds as up
  // to date, every release field is cleared, and the link falls back to the releases page.
  if (status == 404) {
    updater.logger().log_info(kScope, "Официальных релизов лаунчера на GitHub пока нет.");
    const auto now = format_timestamp(updater.clock().wall_now(), true);
    return updater.change([&](LauncherUpdateState& s) {
      s.phase = UpdatePhase::up_to_date;
      s.latest_version.reset();
      s.release_name.reset();
      s.release_notes.reset();
      s.published_at.reset();
      s.asset.reset();
      s.downloaded_path.reset();
      s.error.reset();
      s.release_url = std::string(kReleasesPageUrl);
      s.checked_at = now;
    });
  }
  if (status < 200 || status > 299) return check_failed(updater, fmt::format("GitHub ответил HTTP {}.", status));

  auto body = read_listing(*response, url, never_cancelled);
  if (!body) return check_failed(updater, body.error().text());
  auto release = json::read_text<GitHubLatestRelease>(*body);
  if (!release)
    return check_failed(updater, fmt::format("Некорректный JSON релиза GitHub: {}", release.error().text()));

  // A tag " v1.4.0" is trimmed to "v1.4.0" and stripped to "1.4.0".
  const std::string latest(strip_version_prefix(paths::trim_white_space(release->tag_name)));
  const auto current = updater.snapshot();
  // Only assets with a non-zero size and an allowed address are candidates; asset stays empty when
  // none suits this platform and mode.
  const auto asset = choose_release_asset(eligible_assets(release->assets), *config.platform, current.install_mode);
  const std::string release_url = release->html_url.value_or(std::string(kReleasesPageUrl));
  const auto now = format_timestamp(updater.clock().wall_now(), true);

  const bool newer = is_newer_release(latest, current.current_version);
  std::optional<std::string> downloaded;
  // A file from an earlier download that still matches the size and digest is reused, so no
  // download is needed.
  if (newer && asset) {
    // A target the download would refuse is reported by the download itself.
    auto target = update_target_path(config.data_dir, latest, asset->name);
    if (target && existing_update_matches(*target, asset->size, asset->sha256)) downloaded = target->string();
  }
  if (newer) {
    updater.logger().log_info(
        kScope, fmt::format("Найдено обновление VexaLauncher: {} -> {}", current.current_version, latest));
  }
  return updater.change([&](LauncherUpdateState& s) {
    // Not newer gives up_to_date; newer with a matching file on disk gives downloaded; newer
    // otherwise gives available, even when no asset fits.
    s.phase = !newer ? UpdatePhase::up_to_date : downloaded ? UpdatePhase::downloaded : UpdatePhase::available;
    s.latest_version = latest;
    s.release_name = release->name.value_or(release->tag_name);
    s.release_notes = release->body;
    s.release_url = release_url;
    s.published_at = release->published_at;
    s.asset = asset;
    s.error.reset();
    s.checked_at = now;
    // When nothing is newer, the progress fields keep their values and only the stale download
    // path is dropped.
    if (!newer) {
      s.downloaded_path.reset();
      return;
    }
    s.downloaded_path = downloaded;
    // Progress shows as complete when the file is already present; the total is 0 when no asset
    // was chosen.
    s.progress_bytes_done = downloaded ? asset->size : 0;
    s.progress_bytes_total = asset ? asset->size : 0;
    s.progress_speed = 0;
  });
}

}  // namespace vexa::launcher_updater
