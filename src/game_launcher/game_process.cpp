#include "game_launcher/game_process.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "game_launcher/crash_report.h"
#include "log/logger.h"
#include "paths/paths.h"
#include "platform/os_error.h"
#include "platform/unnamed_file.h"

namespace vexa::game {

namespace {

constexpr std::string_view kScope = "minecraft";
constexpr std::string_view kHidden = "<скрыто>";

// Enough of each stream to find Java's own words when it gives up at start.
constexpr std::size_t kKeptLines = 40;

bool is_notice(std::string_view line) { return line.starts_with("Picked up "); }

// The line before or after `at` in the same stream that is not a notice.
std::optional<std::string> neighbour(const std::vector<std::string>& lines, std::size_t at, int step) {
  for (auto i = static_cast<std::ptrdiff_t>(at) + step; i >= 0 && i < static_cast<std::ptrdiff_t>(lines.size());
       i += step) {
    if (!is_notice(lines[static_cast<std::size_t>(i)])) return lines[static_cast<std::size_t>(i)];
  }
  return std::nullopt;
}

// Lines that only Java's launcher prints, when it stops before the game's main class
// runs: the reason, or the summary whose neighbour gives the reason.
std::optional<std::string> start_failure_in(const std::vector<std::string>& lines) {
  static constexpr std::string_view kReasons[] = {
      "Error: Could not find or load main class ",
      "Error: Main method not found in class ",
      "Error: LinkageError occurred while loading main class ",
      "Error: Unable to initialize main class ",
      // The argument file: a wrapper between the launcher and Java closed what it was handed.
      "Error: could not open `",
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find("Error: Could not create the Java Virtual Machine.") != std::string::npos)
      return neighbour(lines, i, -1).value_or(line);
    if (line == "Error occurred during initialization of VM") return neighbour(lines, i, +1).value_or(line);
    for (auto reason : kReasons)
      if (line.starts_with(reason)) return line;
    // The launcher's own argument errors: "Error: --add-opens requires modules to be specified".
    if (line.starts_with("Error: -") && line.find(" requires ") != std::string::npos) return line;
  }
  return std::nullopt;
}

UserError java_refused_to_start(std::string_view reason) {
  // Only a program Java was started through can have closed what Java inherited.
  if (reason == fmt::format("Error: could not open `{}'", platform::descriptor_path(kArgFileNumber)))
    return with_hint(
        user_error(ErrorCode::launch_failed, "Java не получила аргументы запуска",
                   fmt::format("Программа между лаунчером и Java (обёртка вроде sudo или firejail) "
                               "закрыла дескриптор {}, через который Java получает аргументы запуска. "
                               "Java сообщила: «{}»",
                               kArgFileNumber, reason)),
        fmt::format("Укажите в настройках (или в параметрах сборки) саму Java — файл bin/java в её "
                    "папке — либо настройте обёртку так, чтобы она передавала Java открытый дескриптор {}.",
                    kArgFileNumber));
  return with_hint(
      user_error(ErrorCode::launch_failed, "Java не запустилась", fmt::format("Java сообщила: «{}»", reason)),
      "Проверьте дополнительные JVM-аргументы (в настройках и в параметрах сборки) и выбранную Java. "
      "Весь вывод Java — в консоли.");
}

// Why the argument file could not be made, told by the folder's error (after memory and
// the user's folder in memory had failed), with what the player can do about it. The
// system's own words, English, go to the log alone.
UserError arguments_not_handed(const std::error_code& ec, const std::filesystem::path& folder, Logger& logger) {
  const std::string shown = paths::to_valid_utf8(folder.native());
  logger.log_error(kScope,
                   fmt::format("Не удалось создать файл аргументов Java в папке «{}»: {}", shown, ec.message()));
  // A start that failed leaves «Повторить» where «Играть» was.
  const auto then_retry = [](std::string_view what) { return fmt::format("{} и нажмите «Повторить».", what); };
  std::string cause;
  std::string hint;
  const int number =
      ec.category() == std::generic_category() || ec.category() == std::system_category() ? ec.value() : 0;
  if (number == EOPNOTSUPP || number == EISDIR || number == EINVAL) {
    // Kernels and file systems without unnamed files answer with one of these.
    cause = fmt::format(
        "файловая система папки «{}» не хранит безымянных файлов (так бывает с NFS, FAT32, "
        "exFAT и NTFS).",
        shown);
    hint = then_retry("Выберите в настройках папку установки на диске с файловой системой Linux (ext4, btrfs или xfs)");
  } else if (number == EROFS) {
    // Linux mounts NTFS read-only while Windows lies hibernated on it (fast start-up too).
    cause = fmt::format("файловая система папки «{}» подключена только для чтения.", shown);
    hint = then_retry(
        "Подключите её заново с правом записи (если это раздел Windows — полностью выключите Windows, без "
        "гибернации и быстрого запуска) или выберите в настройках папку установки на другом диске");
  } else if (number == ENOMEM) {
    cause = "не хватает оперативной памяти.";
    hint = then_retry("Закройте лишние программы");
  } else if (number == EMFILE) {
    // The limit of this process alone: other programs closing their files frees nothing.
    cause = "лаунчер открыл столько файлов, сколько система разрешает одной программе.";
    hint = "Перезапустите лаунчер и снова нажмите «Играть».";
  } else if (number == ENFILE) {
    cause = "в системе открыто слишком много файлов.";
    hint = then_retry("Закройте лишние программы");
  } else if (number == ENOTDIR) {
    cause = fmt::format("не удалось создать папку «{}»: на её пути стоит файл, а не папка.", shown);
    hint = then_retry("Уберите этот файл или выберите в настройках другую папку установки");
  } else if (number == ENOENT) {
    // The folder is made just before; only another program can have taken it since.
    cause = fmt::format("папка «{}» пропала, пока в ней создавался файл (её удалила или переместила другая программа).",
                        shown);
    hint = "Нажмите «Повторить»: лаунчер создаст папку заново.";
  } else if (number == EIO) {
    cause = fmt::format("ошибка ввода-вывода на диске с папкой «{}»: диск или его подключение неисправны.", shown);
    hint = then_retry(
        "Проверьте диск (кабель, подключение, проверку ошибок) или выберите в настройках папку установки на "
        "другом диске");
  } else if (number == ELOOP) {
    cause = fmt::format("на пути к папке «{}» ссылки замыкаются в круг.", shown);
    hint = then_retry("Уберите лишнюю ссылку на этом пути или выберите в настройках другую папку установки");
  } else if (number == ENOSYS) {
    // What a sandbox that filters system calls answers for one it forbids.
    cause =
        "система не выполняет вызов, которым создаётся файл (так бывает в песочнице, запрещающей системные вызовы).";
    hint = then_retry("Запустите лаунчер вне такой песочницы или разрешите ей этот вызов");
  } else {
    switch (platform::classify_io_error(ec)) {
      case platform::IoErrorKind::storage_full:
        cause = fmt::format("на диске с папкой «{}» нет свободного места.", shown);
        hint = then_retry("Освободите место на этом диске");
        break;
      case platform::IoErrorKind::permission_denied:
        cause = fmt::format("нет права записи в папку «{}».", shown);
        hint = then_retry("Дайте своей учётной записи право записи в папку установки или выберите в настройках другую");
        break;
      default:
        cause = fmt::format("система отказала в создании файла в папке «{}» (её ответ — в консоли лаунчера).", shown);
        hint = then_retry("Проверьте папку установки в настройках");
    }
  }
  return with_hint(user_error(ErrorCode::launch_failed, "Не удалось запустить Minecraft",
                              "Не удалось передать Java аргументы запуска: " + cause),
                   hint);
}

void replace_all(std::string& text, std::string_view find, std::string_view with) {
  if (find.empty()) return;
  for (auto at = text.find(find); at != std::string::npos; at = text.find(find, at + with.size()))
    text.replace(at, find.size(), with);
}

}  // namespace

UserError launch_failure(std::string_view reason) {
  return with_hint(user_error(ErrorCode::launch_failed, "Не удалось запустить Minecraft",
                              fmt::format("Ошибка запуска процесса Java: {}", reason)),
                   "Проверьте выбранную версию Java и свободный объём оперативной памяти.");
}

struct RunningGame::Shared {
  std::mutex lines_mutex;
  std::vector<std::string> out_lines;  // the first lines of each stream
  std::vector<std::string> err_lines;

  void keep(bool err, const std::string& line) {
    std::lock_guard lock(lines_mutex);
    auto& lines = err ? err_lines : out_lines;
    if (lines.size() < kKeptLines) lines.push_back(line);
  }
};

std::string java_arg_file_text(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& arg : args) {
    out += '"';
    for (char c : arg) {
      switch (c) {
        case '\\':
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          out += c;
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

std::string_view game_line_level(std::string_view line, std::string_view stream_level) {
  // The first two bracketed groups at the start: an optional time, then "thread/LEVEL".
  std::string_view rest = line;
  for (int group = 0; group < 2; ++group) {
    const auto start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos || rest[start] != '[') break;
    const auto end = rest.find(']', start);
    if (end == std::string_view::npos) break;
    const std::string_view inside = rest.substr(start + 1, end - start - 1);
    if (const auto slash = inside.rfind('/'); slash != std::string_view::npos) {
      const std::string_view level = inside.substr(slash + 1);
      if (level == "ERROR" || level == "FATAL") return "error";
      if (level == "WARN") return stream_level == "error" ? stream_level : "warn";
      break;
    }
    rest = rest.substr(end + 1);
  }
  return stream_level;
}

RunningGame::RunningGame(platform::Process process, std::shared_ptr<Shared> shared)
    : process_(std::move(process)), shared_(std::move(shared)) {}

std::optional<std::string> RunningGame::start_failure() const {
  std::lock_guard lock(shared_->lines_mutex);
  if (auto reason = start_failure_in(shared_->err_lines)) return reason;
  return start_failure_in(shared_->out_lines);
}

std::optional<int> RunningGame::wait() { return process_.wait().exit_code; }

Result<std::shared_ptr<RunningGame>> start_game(const GameStart& start, std::shared_ptr<Logger> logger) {
  auto shared = std::make_shared<RunningGame::Shared>();
  platform::ProcessSpec spec;
  spec.program = start.java;
  spec.working_dir = start.game_dir;
  spec.stdin_mode = platform::StreamMode::null;
  spec.stdout_mode = platform::StreamMode::pipe;
  spec.stderr_mode = platform::StreamMode::pipe;
  // The game outlives the launcher (after-launch "close", a crash, a kill): whatever it
  // or a wrapper says after that must not end it.
  spec.ignores_lost_reader = true;
  // Paths and names outside ASCII reach the game intact whatever the launcher's locale.
  spec.env_changes = platform::utf8_text_environment();
  // Held until Java has its own copy: the process has started.
  std::optional<platform::UnnamedFile> arg_file;
  if (start.java_major >= kArgFileJavaMajor) {
    auto made = platform::UnnamedFile::make(java_arg_file_text(start.args), start.arg_file_folder);
    if (!made) return std::unexpected(arguments_not_handed(made.error(), start.arg_file_folder, *logger));
    arg_file = std::move(*made);
    spec.inherited = {{arg_file->fd(), kArgFileNumber}};
    spec.args = {"@" + platform::descriptor_path(kArgFileNumber)};
  } else {
    spec.args = start.args;
  }

  auto pump = [shared, logger, secrets = start.secrets](std::string_view level) {
    return [shared, logger, secrets, level](std::string_view raw) {
      auto line = game_log_line(raw, secrets);
      if (!line) return;
      // Kept by the stream it came on; logged at the level the game's own header gives.
      shared->keep(level == "warn", *line);
      // Read before the line is moved into the log: arguments have no order.
      const std::string_view shown = game_line_level(*line, level);
      logger->write_log(shown, kScope, std::move(*line));
    };
  };
  auto process = platform::Process::start(spec, pump("info"), pump("warn"));
  arg_file.reset();
  if (!process) return std::unexpected(launch_failure(process.error().message));
  return std::shared_ptr<RunningGame>(new RunningGame(std::move(*process), std::move(shared)));
}

GameEvent watch_game_exit(RunningGame& game, const GameWatch& watch) {
  const std::optional<int> code = game.wait();
  watch.logger->log_info(kScope, fmt::format("Процесс Minecraft ({}) завершился с кодом {}", watch.pack_key,
                                             code ? fmt::format("Some({})", *code) : std::string("None")));
  GameEvent event{.pack_key = watch.pack_key, .state = "exited", .exit_code = code};
  if (code && *code != 0) {
    if (auto reason = game.start_failure()) {
      event.start_error = java_refused_to_start(*reason);
      return event;
    }
  }
  if (code != 0) {
    if (auto report = find_latest_crash_report(watch.game_dir, watch.launch_time)) {
      event.crash_report = report->content;
      event.crash_report_path =
          paths::to_valid_utf8((watch.game_dir / "crash-reports").native()) + "/" + report->file_name;
    }
  }
  return event;
}

std::int64_t launch_time_of(std::chrono::system_clock::time_point now) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return std::max<std::int64_t>(secs - 2, 0);
}

}  // namespace vexa::game
