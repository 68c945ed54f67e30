/*
 * Makes a processor's maven artifact present and checked. The coordinate is cleaned and mapped to
 * a library file, and a SHA-1 is taken from the caller, from beside the file or from the
 * repository. The file is kept when it matches that digest; otherwise it is downloaded against it.
 * A digest fetched from the repository is stored beside the file only after the file has matched
 * it.
 */
#include "minecraft_installer/maven_artifact.h"

#include <algorithm>

#include "hash/digest.h"
#include "http/download.h"
#include "mc_version/maven.h"
#include "minecraft_installer/download_batch.h"
#include "minecraft_installer/install_profile.h"
#include "minecraft_installer/repository_digest.h"
#include "paths/paths.h"

namespace vexa::installer {

namespace fs = std::filesystem;

namespace {

// Even a single candidate gets two attempts; more candidates raise the count to their number, so
// five candidates get five attempts.
constexpr std::uint32_t kMinAttempts = 2;

std::string_view clean_coordinate(std::string_view coordinate) {
  // Any run of brackets is removed at each end: " [[a:b:1]] " becomes "a:b:1".
  coordinate = paths::trim_white_space(coordinate);
  while (!coordinate.empty() && coordinate.front() == '[') coordinate.remove_prefix(1);
  while (!coordinate.empty() && coordinate.back() == ']') coordinate.remove_suffix(1);
  return coordinate;
}

}  // namespace

Result<fs::path> ensure_maven_artifact(const fs::path& shared, std::string_view coordinate,
                                       const std::vector<std::string>& extra_repositories, std::string_view known_sha1,
                                       const InstallServices& services) {
  const std::string_view cleaned = clean_coordinate(coordinate);
  auto file = library_file(shared, cleaned);
  if (!file) return file;
  const auto candidates =
      mc_version::library_url_candidates(mc_version::maven_path(cleaned).path, std::nullopt, extra_repositories);

  std::string sha1(known_sha1);
  // A missing or unreadable digest beside the file reads as empty.
  if (sha1.empty()) sha1 = read_sha1_beside(*file).value_or("");
  bool from_repository = false;
  if (sha1.empty()) {
    auto published = fetch_repository_sha1(candidates, file->filename().string(), services, services.token);
    if (!published) return std::unexpected(published.error());
    sha1 = *published;
    from_repository = true;
  }
  if (is_file_intact(*file, std::nullopt, sha1, true, services.token)) {
    // Storing the fetched digest lets a later call skip the repository request.
    if (from_repository) write_sha1_beside(*file, sha1);
    return file;
  }
  if (auto ok = services.token.check_cancelled(); !ok) return std::unexpected(ok.error());

  http::DownloadRequest request{
      .expected_size = std::nullopt,
      .expected_digest = http::ExpectedDigest{http::HashKind::Sha1, sha1},
      .mirrors = candidates,
      .target = *file,
      .attempts = std::max<std::uint32_t>(kMinAttempts, static_cast<std::uint32_t>(candidates.size())),
      .policy = http::UrlPolicy::AnyHttps};
  if (auto done = http::download_file(request, services.client, services.token, {}, services.logger, services.clock);
      !done)
    return std::unexpected(done.error());
  if (from_repository) write_sha1_beside(*file, sha1);
  return file;
}

}  // namespace vexa::installer
