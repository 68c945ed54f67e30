/*
 * Turns a version file's library list into resolved download entries for one platform.
 * resolve_libraries drops each library its rules deny. It builds either a natives entry, with the
 * classifier picked by the platform's OS name and ${arch} filled in, or an ordinary one. Each
 * resulting path is checked before the entry is kept, and the first unsafe path fails the whole
 * list. Kept entries stay in input order.
 */
#include "mc_version/libraries.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "mc_version/maven.h"
#include "mc_version/path_piece.h"
#include "mc_version/rules.h"
#include "paths/paths.h"

namespace vexa::mc_version {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

// A size above the int64 maximum is clamped to it instead of wrapping negative.
std::int64_t signed_size(std::uint64_t size) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(size, std::numeric_limits<std::int64_t>::max()));
}

std::string mojang_url(std::string_view path) { return fmt::format("{}/{}", kMojangLibraries, path); }

ResolvedLibrary from_coordinate(const MavenCoordinate& m) {
  ResolvedLibrary lib;
  lib.coordinate = m.coordinate;
  lib.group = m.group;
  lib.artifact = m.artifact;
  lib.classifier = m.classifier;
  lib.path = m.path;
  return lib;
}

std::optional<ResolvedLibrary> natives_entry(const RawLibrary& raw, const platform::Platform& platform) {
  // Precondition: raw.natives is set. An OS absent from the map yields nullopt, and the library is
  // left out. E.g. natives-windows-${arch} with arch_bits "64" becomes the classifier
  // natives-windows-64, parsed as name plus ":" plus classifier.
  const auto& natives = *raw.natives;
  const auto it = natives.find(std::string(platform.rule_os_name));
  if (it == natives.end()) return std::nullopt;
  const std::string classifier = replace_all(it->second, "${arch}", platform.arch_bits);
  const auto m = maven_path(raw.name + ":" + classifier);
  ResolvedLibrary lib = from_coordinate(m);
  const DownloadArtifact* entry = nullptr;
  if (raw.downloads && raw.downloads->classifiers && !raw.downloads->classifiers->empty()) {
    const auto& classifiers = *raw.downloads->classifiers;
    if (auto found = classifiers.find(classifier); found != classifiers.end()) entry = &found->second;
  }
  // A matching classifier download supplies the path, URL, SHA-1 and size; an empty URL falls back
  // to the Mojang base plus the path. Without such an entry, only the URL is derived, and sha1 and
  // size keep their defaults.
  if (entry) {
    if (!entry->path.empty()) lib.path = entry->path;
    lib.url = entry->url.empty() ? mojang_url(lib.path) : entry->url;
    lib.sha1 = entry->sha1;
    lib.size = signed_size(entry->size);
  } else {
    lib.url = mojang_url(lib.path);
  }
  if (raw.extract && raw.extract->exclude) lib.exclude = *raw.extract->exclude;
  lib.native = true;
  return lib;
}

ResolvedLibrary ordinary_entry(const RawLibrary& raw) {
  ResolvedLibrary lib = from_coordinate(maven_path(raw.name));
  // The artifact download wins outright. Otherwise the URL is the library's own base, or the
  // Mojang base, with a slash added when the base lacks one, followed by the Maven path.
  if (raw.downloads && raw.downloads->artifact) {
    const auto& artifact = *raw.downloads->artifact;
    if (!artifact.path.empty()) lib.path = artifact.path;
    lib.sha1 = artifact.sha1;
    lib.url = artifact.url;
    lib.size = signed_size(artifact.size);
    return lib;
  }
  std::string base = raw.url ? *raw.url : std::string(kMojangLibraries);
  if (!base.ends_with('/')) base += '/';
  lib.url = base + lib.path;
  if (raw.sha1) lib.sha1 = *raw.sha1;
  else if (raw.checksums && !raw.checksums->empty()) lib.sha1 = raw.checksums->front();
  if (raw.size) lib.size = signed_size(*raw.size);
  return lib;
}

// The coordinate's parts name folders and the file; none may carry a separator of its
// own, and the path that results (from them or from the file) must pass the path rules.
std::optional<std::string> unsafe_path_reason(const ResolvedLibrary& lib, const MavenCoordinate& m) {
  // A path unchanged from the coordinate has the coordinate's parts checked; a path taken from a
  // download entry is checked as a relative path instead.
  if (lib.path == m.path) return unsafe_maven_path(m);
  return paths::check_relative_path(lib.path);
}

}  // namespace

Result<std::vector<ResolvedLibrary>> resolve_libraries(const std::vector<RawLibrary>& libraries,
                                                       const platform::Platform& platform) {
  std::vector<ResolvedLibrary> out;
  for (const auto& raw : libraries) {
    // The rules are judged with no features set.
    if (raw.rules && !rules_allow(*raw.rules, {}, platform)) continue;
    std::optional<ResolvedLibrary> lib;
    if (raw.natives) lib = natives_entry(raw, platform);
    else lib = ordinary_entry(raw);
    if (!lib) continue;
    // The coordinate is parsed again; for natives it includes the classifier, so it yields the
    // same path the entry started from.
    if (auto reason = unsafe_path_reason(*lib, maven_path(lib->coordinate))) {
      // The first unsafe path aborts the whole resolution, and no partial list is returned.
      return fail(ErrorCode::minecraft_install, "Небезопасный путь библиотеки",
                  fmt::format("Библиотека «{}»: {}.", shown_name(raw.name), *reason));
    }
    out.push_back(std::move(*lib));
  }
  return out;
}

}  // namespace vexa::mc_version
