/*
 * Decides which Java major an instance needs, names the launcher's own runtime folder for a major,
 * and installs a runtime there. Installation tries Mojang, then Adoptium into a cleared staging
 * folder, and probes the staged java. It then swaps the staging folder into the final folder by
 * removal and rename, and probes again at the final path so the answer carries that path with
 * `managed` set.
 */
#include "java_manager/runtime_install.h"

#include <charconv>

#include <re2/re2.h>

#include "fsutil/fsutil.h"
#include "java_manager/adoptium_runtime.h"
#include "java_manager/layout.h"
#include "java_manager/mojang_runtime.h"
#include "paths/paths.h"
#include "platform/os_error.h"

namespace vexa::java {

namespace fs = std::filesystem;

namespace {

// The whole text must be digits that fit 32 bits: "" and "99999999999" give none.
std::optional<std::uint32_t> to_u32(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

fs::path java_exe_in(const fs::path& home) { return java_exe_path(platform::host_platform(), home.string()); }

std::uint32_t required_java_major(std::string_view minecraft, std::optional<std::uint32_t> manifest_major,
                                  std::optional<std::uint32_t> version_major) {
  // Values below 8 are ignored, so a manifest major of 7 falls through to the next rule.
  if (manifest_major && *manifest_major >= 8) return *manifest_major;
  if (version_major && *version_major >= 8) return *version_major;
  static const RE2 pattern(R"(^1\.(\d+)(?:\.(\d+))?)");
  std::string minor_text;
  std::string patch_text;
  const std::string trimmed(paths::trim_white_space(minecraft));
  // Examples: "1.16.5" gives 8, "1.18.2-pre1" gives 17, "1.20" and "1.20.4" give 17, "1.20.5" and
  // "1.21" give 21. "24w14a" does not match and gives 21.
  if (!RE2::PartialMatch(trimmed, pattern, &minor_text, &patch_text)) return 21;
  const auto minor = to_u32(minor_text);
  if (!minor) return 21;
  if (*minor < 17) return 8;
  if (*minor < 20) return 17;
  if (*minor > 20) return 21;
  const auto patch = patch_text.empty() ? std::nullopt : to_u32(patch_text);
  return patch && *patch >= 5 ? 21 : 17;
}

fs::path managed_runtime_dir(const fs::path& install_dir, std::uint32_t major, const platform::Platform& platform) {
  return install_dir / "runtimes" / managed_runtime_name(platform, major);
}

Result<JavaInfoView> install_java_runtime(const RuntimeServices& s, std::uint32_t major, const fs::path& staging,
                                          const CancelToken& token, const ProgressCallback& progress,
                                          const fs::path& final_dir) {
  auto mojang = install_mojang_runtime(s, major, staging, token, progress);
  if (!mojang) return fail(mojang.error());
  if (*mojang == SourceResult::not_available) {
    // Staging is emptied so Adoptium fills a clean folder.
    fsutil::remove_path_if_present(staging);
    if (auto adoptium = install_adoptium_runtime(s, major, staging, token, progress); !adoptium)
      return fail(adoptium.error());
  }

  // A runtime laid out as a macOS bundle keeps its home in Contents/Home.
  fs::path staged = java_exe_in(staging);
  std::error_code ec;
  if (!fs::exists(staged, ec) && fs::exists(java_exe_in(staging / "Contents" / "Home"), ec))
    staged = java_exe_in(staging / "Contents" / "Home");
  // The staged runtime is tested before `final_dir` is touched, so a runtime that does not start
  // never replaces the existing folder.
  if (auto tested = probe_java(staged, token); !tested) return fail(tested.error());

  // The old folder is removed first because renaming onto a non-empty folder fails.
  fsutil::remove_path_if_present(final_dir);
  fs::rename(staging, final_dir, ec);
  if (ec) return fail(user_error_from_io(ec));

  // The answer comes from a second probe because the first one's path points into staging.
  auto installed = probe_java(java_exe_in(final_dir), token);
  if (!installed) return installed;
  installed->managed = true;
  return installed;
}

}  // namespace vexa::java
