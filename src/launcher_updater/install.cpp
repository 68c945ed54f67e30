#include "launcher_updater/install.h"

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "launcher_updater/scripts.h"
#include "log/logger.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/process.h"

namespace vexa::launcher_updater {

namespace fs = std::filesystem;

namespace {

// Holds the installation mark until the launcher ends, or gives it back on a failure.
class InstallationClaim {
 public:
  explicit InstallationClaim(UpdaterState& updater) : updater_(updater), held_(updater.claim_installation()) {}
  ~InstallationClaim() {
    if (held_) updater_.release_installation();
  }
  InstallationClaim(const InstallationClaim&) = delete;
  InstallationClaim& operator=(const InstallationClaim&) = delete;

  bool held() const { return held_; }
  // The launcher is ending: the mark stays so that nothing starts a second script.
  void keep() { held_ = false; }

 private:
  UpdaterState& updater_;
  bool held_;
};

// Starts the script in a session of its own that outlives the launcher; the system's
// error text when it cannot start.
std::expected<void, std::string> start_update_script(const ScriptLaunch& launch) {
  platform::ProcessSpec spec;
  spec.program = launch.program;
  spec.args = launch.args;
  spec.detached = true;
  auto started = platform::Process::start(spec);
  if (!started) return std::unexpected(started.error().message);
  return {};
}

// The portable swap makes, renames and removes files beside the executable after the
// launcher has ended; where that is refused, the launcher must not end for it.
Status check_swap_possible(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  const std::error_code ec = platform::probe_writable_folder(folder);
  if (!ec) return {};
  return fail(with_hint(
      user_error(ErrorCode::filesystem, "Нет доступа к папке лаунчера",
                 fmt::format("Обновление нельзя установить: в папку «{}» нельзя записать ({}).", folder.string(),
                             ec.message())),
      "Переместите лаунчер в папку, где у вас есть право записи, или скачайте новую версию со страницы релиза."));
}

Status make_executable(const fs::path& file) {
  std::error_code ec;
  fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add,
                  ec);
  if (ec) return fail(user_error_from_io(ec));
  return {};
}

}  // namespace

std::optional<UserError> unverified_release_error(const LauncherUpdateState& state) {
  if (!state.asset || state.asset->sha256) return std::nullopt;
  return user_error(ErrorCode::integrity, "Обновление без контрольной суммы",
                    fmt::format("В релизе GitHub для файла «{}» не указан SHA-256, поэтому установить его "
                                "автоматически нельзя. Скачайте новую версию со страницы релиза.",
                                state.asset->name));
}

Status install_update(UpdaterState& updater) {
  const auto s = updater.snapshot();
  if (!s.downloaded_path) {
    return fail(ErrorCode::download_failed, "Обновление не скачано", "Сначала скачайте обновление.");
  }
  if (!s.asset) return fail(ErrorCode::download_failed, "Нет метаданных обновления", "");
  // Nothing is installed that the release's listing does not vouch for.
  if (auto refused = unverified_release_error(s)) return fail(*refused);

  const fs::path downloaded(*s.downloaded_path);
  if (!existing_update_matches(downloaded, s.asset->size, s.asset->sha256)) {
    updater.change([](LauncherUpdateState& state) {
      state.phase = UpdatePhase::available;
      state.downloaded_path.reset();
    });
    // Names the button the update card shows in the phase just set.
    const std::string button =
        fmt::format("{} v{}", s.can_auto_install ? "Обновить до" : "Скачать", s.latest_version.value_or(""));
    return fail(ErrorCode::integrity, "Файл обновления повреждён",
                fmt::format("Проверка размера или SHA-256 не прошла. Нажмите «{}» ещё раз.", button));
  }

  const auto& config = updater.config();
  if (s.install_mode == InstallMode::manual) {
    return fail(ErrorCode::unknown, "Режим разработки",
                "В режиме разработки автоустановка отключена — обновитесь из релиза GitHub.");
  }
  if (!config.install.executable) {
    return fail(ErrorCode::unknown, "Путь к запущенной программе неизвестен",
                "Не удалось определить расположение запущенного файла.");
  }
  InstallationClaim claim(updater);
  if (!claim.held()) {
    return fail(ErrorCode::busy, "Обновление уже устанавливается", "Лаунчер закроется, как только установка начнётся.");
  }

  const auto kind = s.install_mode == InstallMode::installer ? ScriptKind::installer : ScriptKind::portable;
  if (kind == ScriptKind::portable) {
    if (auto possible = check_swap_possible(*config.install.executable); !possible) return possible;
  }
  const auto& platform = *config.platform;
  const fs::path updates = config.data_dir / "updates";
  if (auto made = fsutil::ensure_dir(updates); !made) return made;
  const auto script = update_script(platform.family, kind);
  const fs::path script_path = updates / script.file_name;
  if (auto written = fsutil::write_file_atomic(script_path, script.text); !written) return written;
  // The downloaded file runs as the new launcher or as its installer.
  if (platform.family != platform::OsFamily::windows) {
    if (auto made = make_executable(downloaded); !made) return made;
  }

  const auto launch =
      script_launch(platform, kind, script_path, config.process_id, downloaded, *config.install.executable);
  if (auto started = start_update_script(launch); !started) {
    return fail(ErrorCode::unknown,
                kind == ScriptKind::installer ? "Не удалось запустить установщик" : "Не удалось запустить обновление",
                started.error());
  }
  updater.logger().log_info("updater", fmt::format("Запущена установка обновления VexaLauncher {}",
                                                   s.latest_version.value_or(s.asset->name)));
  claim.keep();
  if (config.exit_app) config.exit_app();
  return {};
}

}  // namespace vexa::launcher_updater
