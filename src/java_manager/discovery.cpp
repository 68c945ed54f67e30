/*
 * Collects Java executables from four places in a fixed order: the runtimes folder, JAVA_HOME,
 * each folder of PATH and each entry of the platform's search roots. All system access goes
 * through the callbacks of a SystemView. Duplicates are dropped by a comparison key built from
 * each path's identity, and find_java_installations probes the remaining candidates one after the
 * other and orders those that answer. host_system_view binds the callbacks to std::filesystem
 * calls that take error codes, so a failing lookup reads as absent instead of throwing.
 */
#include "java_manager/discovery.h"

#include <algorithm>
#include <unordered_set>

#include "paths/paths.h"
#include "platform/environment.h"

namespace vexa::java {

namespace fs = std::filesystem;

namespace {

// symlink_status does not follow links, so a link to a folder is listed with real_folder false; an
// entry whose type cannot be read is skipped.
std::optional<std::vector<FolderEntry>> list_host_folder(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<FolderEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    const auto status = it->symlink_status(type_ec);
    if (!type_ec) entries.push_back({it->path().filename().string(), fs::is_directory(status)});
  }
  // Listing order is whatever the file system gives; names in order make the result
  // the same on every run, as Windows' own listings are.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

std::string runtimes_folder(const SystemView& view, std::string_view install_dir) {
  return join_path(*view.platform, install_dir, "runtimes");
}

}  // namespace

SystemView host_system_view(EnvLookup env) {
  SystemView view;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  // When the working directory cannot be read, "/" becomes the base for relative paths.
  view.current_dir = ec ? std::string("/") : cwd.string();
  view.env = env ? std::move(env) : EnvLookup(platform::environment_variable);
  view.list_folder = list_host_folder;
  view.exists = [](const std::string& path) {
    std::error_code e;
    return fs::exists(path, e) && !e;
  };
  view.is_file = [](const std::string& path) {
    std::error_code e;
    return fs::is_regular_file(path, e) && !e;
  };
  // canonical resolves links and dot segments; a path it cannot resolve stands for itself.
  view.identity = [](const std::string& path) {
    std::error_code e;
    auto real = fs::canonical(path, e);
    return e ? path : real.string();
  };
  return view;
}

std::vector<std::string> scan_managed_runtimes(const SystemView& view, std::string_view install_dir) {
  const std::string root = runtimes_folder(view, install_dir);
  std::vector<std::string> found;
  auto entries = view.list_folder(root);
  if (!entries) return found;
  for (const auto& entry : *entries) {
    // Only real folders count, and never one whose name marks a runtime still being installed.
    if (!entry.real_folder || is_staging_name(entry.name)) continue;
    std::string exe = java_exe_path(*view.platform, join_path(*view.platform, root, entry.name));
    if (view.exists(exe)) found.push_back(std::move(exe));
  }
  return found;
}

std::vector<fs::path> scan_managed_runtimes(const fs::path& install_dir) {
  std::vector<fs::path> out;
  for (auto& exe : scan_managed_runtimes(host_system_view(), install_dir.string())) out.emplace_back(std::move(exe));
  return out;
}

std::vector<std::string> java_candidates(const SystemView& view, std::string_view install_dir) {
  const Platform& platform = *view.platform;
  std::vector<std::string> raw = scan_managed_runtimes(view, install_dir);

  // A variable whose value is not valid UTF-8 is treated as unset.
  auto unicode_env = [&](std::string_view name) -> std::optional<std::string> {
    auto value = view.env(name);
    if (!value || !paths::is_valid_utf8(*value)) return std::nullopt;
    return value;
  };
  // JAVA_HOME is taken without looking: a wrong one only fails its probe.
  if (auto home = unicode_env("JAVA_HOME")) {
    const auto trimmed = paths::trim_white_space(*home);
    // A JAVA_HOME made only of white space adds nothing.
    if (!trimmed.empty()) raw.push_back(java_exe_path(platform, trimmed));
  }
  if (auto path = unicode_env("PATH")) {
    for (const auto& folder : split_search_path(platform, *path)) {
      std::string exe = join_path(platform, folder, platform.java_executable);
      if (view.is_file(exe)) raw.push_back(std::move(exe));
    }
  }
  // Every entry of a search root is tried, folder or not, and kept only when a regular file sits
  // at its java executable path.
  for (const auto& root : java_search_roots(platform, view.env)) {
    auto entries = view.list_folder(root);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      std::string exe = java_exe_path(platform, join_path(platform, root, entry.name));
      if (view.is_file(exe)) raw.push_back(std::move(exe));
    }
  }

  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  // The key comes from the identity of the normalised path, but the normalised path itself is
  // kept. Example: /usr/bin/java from PATH and the JVM folder's bin/java from a search root
  // resolve to one real file, so only /usr/bin/java, found first, stays.
  for (const auto& candidate : raw) {
    std::string normalized = normalize_path_text(platform, candidate, view.current_dir);
    const std::string same = view.identity ? view.identity(normalized) : normalized;
    if (seen.insert(path_compare_key(platform, paths::to_valid_utf8(same))).second)
      kept.push_back(std::move(normalized));
  }
  return kept;
}

std::vector<JavaInfoView> find_java_installations(const SystemView& view, std::string_view install_dir,
                                                  const JavaProber& probe) {
  const Platform& platform = *view.platform;
  // Normalised the same way as the probed paths, so the containment test compares like with like.
  const std::string runtimes_root = normalize_path_text(platform, runtimes_folder(view, install_dir), view.current_dir);
  std::vector<JavaInfoView> found;
  for (const auto& candidate : java_candidates(view, install_dir)) {
    auto info = probe(candidate);
    if (!info) continue;
    // managed is decided from the path the probe reports, not from the candidate text.
    info->managed =
        path_is_within(platform, runtimes_root, normalize_path_text(platform, info->path, view.current_dir));
    found.push_back(std::move(*info));
  }
  // Stable, so ties keep search order. Example: a managed 17, a JAVA_HOME 21 and a PATH 21 come
  // out as 17, then the JAVA_HOME 21, then the PATH 21.
  std::stable_sort(found.begin(), found.end(), [](const JavaInfoView& a, const JavaInfoView& b) {
    if (a.managed != b.managed) return a.managed;
    return a.major_version > b.major_version;
  });
  return found;
}

std::vector<JavaInfoView> find_java_installations(const fs::path& install_dir) {
  // This overload cannot be cancelled, and each probe runs with probe_java's default time-out.
  const CancelToken never_cancelled;
  return find_java_installations(host_system_view(), install_dir.string(),
                                 [&](const std::string& path) { return probe_java(path, never_cancelled); });
}

}  // namespace vexa::java
