#include "game_launcher/game_process.h"

#include <atomic>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "game_launcher/crash_report.h"
#include "log/logger.h"
#include "paths/paths.h"
#include "platform/file_watch.h"

namespace vexa::game {

namespace fs = std::filesystem;

namespace {

// How often the wait for the argument file's read looks whether the game ended instead.
constexpr auto kArgFileReadSlice = std::chrono::milliseconds(25);

constexpr std::string_view kScope = "minecraft";
constexpr std::string_view kHidden = "<скрыто>";

UserError start_failure(std::string_view reason) {
  return with_hint(user_error(ErrorCode::launch_failed, "Не удалось запустить Minecraft",
                              fmt::format("Ошибка запуска процесса Java: {}", reason)),
                   "Проверьте выбранную версию Java и свободный объём оперативной памяти.");
}

void replace_all(std::string& text, std::string_view find, std::string_view with) {
  if (find.empty()) return;
  for (auto at = text.find(find); at != std::string::npos; at = text.find(find, at + with.size()))
    text.replace(at, find.size(), with);
}

}  // namespace

struct RunningGame::Shared {
  fs::path arg_file;  // empty: none
  // Sees the Java launcher read the argument file; none when the system cannot tell.
  std::optional<platform::FileReadWatch> arg_file_read;
  std::once_flag removed;

  void remove_arg_file() {
    if (arg_file.empty()) return;
    std::call_once(removed, [this] {
      std::error_code ignored;
      fs::remove(arg_file, ignored);
    });
  }
};

std::string java_arg_file_text(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& arg : args) {
    out += '"';
    for (char c : arg) {
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
      }
    }
    out += "\"\n";
  }
  return out;
}

std::optional<std::string> game_log_line(std::string_view raw, const std::vector<std::string>& secrets) {
  if (raw.ends_with('\r')) raw.remove_suffix(1);
  std::string line = paths::to_valid_utf8(raw);
  if (paths::trim_white_space(line).empty()) return std::nullopt;
  for (const auto& secret : secrets) replace_all(line, secret, kHidden);
  return line;
}

RunningGame::RunningGame(platform::Process process, std::shared_ptr<Shared> shared)
    : process_(std::move(process)), shared_(std::move(shared)) {}

RunningGame::~RunningGame() { shared_->remove_arg_file(); }


std::optional<int> RunningGame::wait() {
  std::optional<platform::ExitStatus> status;
  if (!shared_->arg_file.empty()) {
    status = wait_until_arg_file_read();
    shared_->remove_arg_file();
  }
  if (!status) status = process_.wait();
  return status->exit_code;
}

std::optional<platform::ExitStatus> RunningGame::wait_until_arg_file_read() {
  auto& watch = shared_->arg_file_read;
  if (!watch) return process_.wait_for(kArgFileLifetime, CancelToken());
  // The Java launcher may print before it opens the file (a note about JDK_JAVA_OPTIONS),
  // so only the read itself, the exit or the time limit ends the file's life.
  const auto until = std::chrono::steady_clock::now() + kArgFileLifetime;
  while (std::chrono::steady_clock::now() < until) {
    if (watch->wait_read(kArgFileReadSlice)) return std::nullopt;
    if (auto status = process_.wait_for(std::chrono::nanoseconds::zero(), CancelToken())) return status;
  }
  return std::nullopt;
}

Result<std::shared_ptr<RunningGame>> start_game(const GameStart& start, std::shared_ptr<Logger> logger) {
  auto shared = std::make_shared<RunningGame::Shared>();
  platform::ProcessSpec spec;
  spec.program = start.java;
  spec.working_dir = start.game_dir;
  spec.stdin_mode = platform::StreamMode::null;
  spec.stdout_mode = platform::StreamMode::pipe;
  spec.stderr_mode = platform::StreamMode::pipe;
  // Paths and names outside ASCII reach the game intact whatever the launcher's locale.
  spec.env_changes = platform::utf8_text_environment();
  if (start.java_major >= kArgFileJavaMajor) {
    if (auto ok = fsutil::ensure_dir(start.arg_file.parent_path()); !ok) return std::unexpected(ok.error());
    if (auto ok = fsutil::write_file_atomic(start.arg_file, java_arg_file_text(start.args), fsutil::FileAccess::owner_only);
        !ok) {
      return std::unexpected(ok.error());
    }
    shared->arg_file = start.arg_file;
    shared->arg_file_read = platform::FileReadWatch::start(start.arg_file);
    spec.args = {"@" + start.arg_file.string()};
  } else {
    spec.args = start.args;
  }

  auto pump = [logger, secrets = start.secrets](std::string_view level) {
    return [logger, secrets, level](std::string_view raw) {
      if (auto line = game_log_line(raw, secrets)) logger->write_log(level, kScope, std::move(*line));
    };
  };
  auto process = platform::Process::start(spec, pump("info"), pump("warn"));
  if (!process) {
    shared->remove_arg_file();
    return std::unexpected(start_failure(process.error().message));
  }
  return std::shared_ptr<RunningGame>(new RunningGame(std::move(*process), std::move(shared)));
}

GameEvent watch_game_exit(RunningGame& game, const GameWatch& watch) {
  const std::optional<int> code = game.wait();
  watch.logger->log_info(kScope, fmt::format("Процесс Minecraft ({}) завершился с кодом {}", watch.pack_key,
                                             code ? fmt::format("Some({})", *code) : std::string("None")));
  GameEvent event{.pack_key = watch.pack_key, .state = "exited", .exit_code = code};
  if (code != 0) {
    if (auto report = find_latest_crash_report(watch.game_dir, watch.launch_time)) {
      event.crash_report = report->content;
      event.crash_report_path = paths::to_valid_utf8((watch.game_dir / "crash-reports").native()) + "/" + report->file_name;
    }
  }
  return event;
}

std::int64_t launch_time_of(std::chrono::system_clock::time_point now) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return std::max<std::int64_t>(secs - 2, 0);
}

}  // namespace vexa::game
