#include "java_manager/java_selection.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "error/keyed_lock.h"
#include "fsutil/fsutil.h"
#include "java_manager/discovery.h"
#include "java_manager/layout.h"
#include "java_manager/runtime_install.h"
#include "paths/paths.h"

namespace vexa::java {

namespace fs = std::filesystem;

namespace {

// The runtime folders being installed into by this process. Two packs that need the
// same major must not fill one staging folder together.
KeyedLocks& install_locks() {
  static KeyedLocks locks;
  return locks;
}

// A managed runtime of the major: its own folder first, then every other one.
std::optional<JavaInfoView> find_managed(const fs::path& install_root, const fs::path& dir, std::uint32_t major,
                                         const CancelToken& token) {
  std::error_code ec;
  if (fs::exists(java_exe_in(dir), ec) && !ec) {
    auto info = probe_java(java_exe_in(dir), token);
    if (info && info->major_version == major) {
      info->managed = true;
      return std::move(*info);
    }
  }
  for (const auto& exe : scan_managed_runtimes(install_root)) {
    if (token.is_cancelled()) return std::nullopt;
    if (exe == java_exe_in(dir)) continue;  // probed above
    auto info = probe_java(exe, token);
    if (info && info->major_version == major) {
      info->managed = true;
      return std::move(*info);
    }
  }
  return std::nullopt;
}

// What makes Play work again with a Java of another major than `required`, said where
// the player chose it. «Авто / из общих настроек» in the pack's parameters gives the
// launcher's setting, which may be no better.
std::string incompatible_java_hint(JavaChosenIn chosen_in, std::uint32_t required) {
  if (chosen_in == JavaChosenIn::pack)
    return fmt::format(
        "Выберите в параметрах сборки Java {0} или «Авто / из общих настроек» — второе поможет, если в настройках "
        "лаунчера Java выбирается автоматически или выбрана Java {0}.",
        required);
  return fmt::format(
      "Включите в настройках лаунчера автоматический выбор Java (очистите путь к Java и нажмите «Проверить») или "
      "выберите Java {} — там или в параметрах сборки.",
      required);
}

}  // namespace

Result<JavaInfoView> ensure_java(const fs::path& install_root, std::uint32_t required_major,
                                 std::optional<JavaOverride> java_override, const RuntimeServices& s,
                                 const CancelToken& token, const ProgressCallback& progress) {
  if (auto ok = token.check_cancelled(); !ok) return fail(ok.error());

  const std::string_view chosen = java_override ? paths::trim_white_space(java_override->path) : std::string_view();
  if (!chosen.empty()) {
    auto info = probe_java(fs::path(chosen), token);
    if (!info) return info;
    if (info->major_version != required_major)
      return fail(with_hint(user_error(ErrorCode::java, "Несовместимая версия Java",
                                       fmt::format("Выбрана Java {} ({}), а для этой сборки требуется Java {}.",
                                                   info->major_version, info->version, required_major)),
                            incompatible_java_hint(java_override->chosen_in, required_major)));
    return info;
  }

  const fs::path dir = paths::absolute_normalized(managed_runtime_dir(install_root, required_major, s.platform));
  auto guard = install_locks().lock(dir.string(), token);
  if (!guard) return fail(guard.error());
  if (auto found = find_managed(install_root, dir, required_major, token)) return *found;
  if (auto ok = token.check_cancelled(); !ok) return fail(ok.error());

  s.logger.log_info("java", fmt::format("Автоматическая установка Java {} в {}", required_major, dir.string()));
  const fs::path staging = dir.string() + std::string(kStagingSuffix);
  fsutil::remove_path_if_present(staging);
  auto installed = install_java_runtime(s, required_major, staging, token, progress, dir);
  if (!installed) fsutil::remove_path_if_present(staging);
  return installed;
}

}  // namespace vexa::java
