/*
 * Installs a Java runtime from the Adoptium API in three steps. It asks the assets URL for the
 * package list, taking at most 2 MiB within 20 s from any https address. It then takes the package
 * of the first asset listed, downloads that archive checked against the stated size and SHA-256,
 * and unpacks it into the staging folder. Any failure returns at once.
 */
#include "java_manager/adoptium_runtime.h"

#include <fmt/format.h>

#include "archive/extract.h"
#include "fsutil/fsutil.h"
#include "http/download.h"
#include "http/request.h"
#include "java_manager/runtime_sources.h"
#include "paths/paths.h"

namespace vexa::java {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kApiTimeout{20};
// 2u << 20 is 2,097,152 bytes, that is 2 MiB.
constexpr std::uint32_t kApiLimit = 2u << 20;

UserError not_found(const RuntimeServices& s, std::uint32_t major) {
  return with_hint(user_error(ErrorCode::java, fmt::format("Java {} не найдена", major),
                              fmt::format("Для платформы {}/{} не найден готовый пакет Java {}.",
                                          s.platform.adoptium_os, s.platform.adoptium_arch, major)),
                   "Установите Java вручную и укажите путь к ней в настройках.");
}

}  // namespace

bool is_zip_package(std::string_view link, const std::optional<std::string>& name) {
  return link.ends_with(".zip") || (name && name->ends_with(".zip"));
}

Status install_adoptium_runtime(const RuntimeServices& s, std::uint32_t major, const fs::path& staging,
                                const CancelToken& token, const ProgressCallback& progress) {
  const auto os = s.platform.adoptium_os;
  const auto arch = s.platform.adoptium_arch;
  report_java_progress(progress, fmt::format("Поиск Eclipse Temurin Java {} ({}/{})", major, os, arch));

  auto answer = http::get_text(s.client, adoptium_assets_url(s.platform, major), std::nullopt, kApiTimeout, kApiLimit,
                               http::UrlPolicy::AnyHttps, token);
  if (!answer) {
    // A cancel is returned as it came, so the caller sees cancelled rather than a Java error;
    // every other request failure becomes the same could-not-download error.
    if (answer.error().code == ErrorCode::cancelled) return fail(answer.error());
    return fail(with_hint(user_error(ErrorCode::java, fmt::format("Не удалось скачать Java {}", major),
                                     fmt::format("Не удалось получить ссылку на Java {} для {}/{}.", major, os, arch)),
                          "Проверьте интернет-соединение или установите Java вручную и укажите путь в настройках."));
  }
  // An answer that cannot be read counts as no asset at all.
  const auto assets = read_adoptium_assets(*answer).value_or(std::vector<AdoptiumAsset>{});
  if (assets.empty() || !assets.front().binary || !assets.front().binary->package) return fail(not_found(s, major));
  const AdoptiumPackage& package = *assets.front().binary->package;
  // Size, checksum and link are all required, since the download is checked against the first two
  // and fetched from the third.
  if (!package.size || !package.checksum || !package.link)
    return fail(ErrorCode::java, fmt::format("Java {} не найдена", major), "Неполные метаданные Adoptium.");
  // The link must pass is_allowed_java_url before anything is fetched from it; a refusal shows the
  // link itself.
  if (!is_allowed_java_url(*package.link)) return fail(ErrorCode::java, "Неразрешённый адрес Java", *package.link);

  const bool zip = is_zip_package(*package.link, package.name);
  const std::string file_name = fmt::format(".download-java-{}.{}", major, zip ? "zip" : "tar.gz");
  // For major 21, a tar package and staging /x/runtimes/s, the archive is
  // /x/runtimes/.download-java-21.tar.gz.
  const fs::path archive = staging.has_parent_path() ? staging.parent_path() / file_name : staging / file_name;

  const std::uint64_t size = *package.size;
  const std::string download_label = fmt::format("Загрузка Java {} (Adoptium Temurin)", major);
  std::int64_t received = 0;
  auto on_bytes = [&](std::int64_t delta) {
    // Negative deltas are summed too, but the total is clamped at zero, so the unsigned value
    // given to the progress report never wraps.
    received = std::max<std::int64_t>(0, received + delta);
    report_java_progress(progress, download_label, static_cast<std::uint64_t>(received), size, 1);
  };
  http::DownloadRequest request{
      .expected_size = size,
      .expected_digest =
          http::ExpectedDigest{.kind = hash::Algorithm::Sha256, .hex = paths::ascii_lower(*package.checksum)},
      .mirrors = {*package.link},
      .target = archive,
      .attempts = 4,
      .policy = http::UrlPolicy::AnyHttps,
  };
  if (auto done = http::download_file(request, s.client, token, on_bytes, s.logger, s.clock); !done) return done;

  report_java_progress(progress, fmt::format("Распаковка Java {}", major), size, size, 1);
  // The staging folder is emptied and made again, so nothing from an earlier unpack mixes with
  // this one.
  fsutil::remove_path_if_present(staging);
  if (auto made = fsutil::ensure_dir(staging); !made) return made;
  const auto format = zip ? archive::Format::zip : archive::Format::tar_gz;
  // The 1 drops the archive's top folder, so the runtime's contents land directly in staging.
  if (auto unpacked = archive::extract_archive(archive, staging, format, 1, token); !unpacked) return unpacked;
  // Removed only after a successful unpack; every earlier return leaves the archive in place.
  fsutil::remove_path_if_present(archive);
  return {};
}

}  // namespace vexa::java
