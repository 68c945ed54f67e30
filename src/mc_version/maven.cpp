/*
 * Splits Maven coordinates into their parts and a repository path, checks those parts and that
 * path before they are used under the shared libraries folder, and lists the addresses to try for
 * a library file. maven_path only parses and refuses nothing; unsafe_maven_path must be applied to
 * its result before the path reaches the disk; library_url_candidates then takes that path
 * together with the library's own address.
 */
#include "mc_version/maven.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "mc_version/path_piece.h"
#include "paths/paths.h"

namespace vexa::mc_version {

namespace {

// Tests the six whitespace characters directly, so the result does not depend on the locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A linear search keeps the order of first occurrence, and equal candidates are dropped.
void add_unique(std::vector<std::string>& list, std::string candidate) {
  if (std::find(list.begin(), list.end(), candidate) == list.end()) list.push_back(std::move(candidate));
}

std::string join(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string out(base);
  out += '/';
  out += path;
  return out;
}

}  // namespace

MavenCoordinate maven_path(std::string_view coordinate) {
  MavenCoordinate m;
  m.coordinate = std::string(coordinate);
  std::string_view base = coordinate;
  m.extension = "jar";
  // The first '@' in the whole text splits off the extension, so "g:a:1@zip" gives base "g:a:1"
  // and extension "zip".
  if (auto at = coordinate.find('@'); at != std::string_view::npos) {
    base = coordinate.substr(0, at);
    m.extension = std::string(coordinate.substr(at + 1));
  }
  // Fills group, artifact, version and classifier in turn. Any text after a fourth colon is cut
  // off, because each part takes only the text before the next colon.
  std::array<std::string*, 4> parts{&m.group, &m.artifact, &m.version, &m.classifier};
  std::size_t index = 0;
  while (index < parts.size()) {
    const auto colon = base.find(':');
    *parts[index++] = std::string(base.substr(0, colon));
    if (colon == std::string_view::npos) break;
    base.remove_prefix(colon + 1);
  }
  std::string group_path = m.group;
  std::replace(group_path.begin(), group_path.end(), '.', '/');
  // "org.lwjgl:lwjgl:3.3.1:natives-linux" gives
  // "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar".
  m.path = group_path + "/" + m.artifact + "/" + m.version + "/" + m.artifact + "-" + m.version;
  if (!m.classifier.empty()) m.path += "-" + m.classifier;
  m.path += "." + m.extension;
  return m;
}

std::optional<std::string> unsafe_maven_path(const MavenCoordinate& m) {
  // Each part is checked for separators on its own. Otherwise a '/' inside a part would pass as
  // one more folder in the joined path.
  for (std::string_view part : {std::string_view(m.group), std::string_view(m.artifact), std::string_view(m.version),
                                std::string_view(m.classifier), std::string_view(m.extension)}) {
    if (part.find('/') != std::string_view::npos || part.find('\\') != std::string_view::npos)
      return fmt::format("часть «{}» содержит разделитель пути", shown_name(part));
  }
  return paths::check_relative_path(m.path);
}

std::vector<std::string> library_url_candidates(std::string_view path, std::optional<std::string_view> own_url,
                                                const std::vector<std::string>& extra_repositories) {
  std::vector<std::string> out;
  if (own_url) {
    const auto own = trim(*own_url);
    if (own.starts_with("https://")) add_unique(out, std::string(own));
  }
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  for (const auto& repository : extra_repositories) add_unique(out, join(repository, path));
  for (auto repository : {kMojangLibraries, kForgeMaven, kNeoForgeMaven, kMavenCentral})
    add_unique(out, join(repository, path));
  return out;
}

}  // namespace vexa::mc_version
