#pragma once
// The game's Java process from its start to its exit: its two output streams go into
// the log line by line (scope "minecraft", standard error as warnings), the exit is
// logged and, after an unclean one, the newest fresh crash report is picked up.
//
// On Java 9 and later the arguments travel in an argument file ("java @file"), so the
// access token never shows in the process list. The file lies in no folder: Java
// inherits it and opens it again through its own descriptor, so no other program finds
// it by a name to take or replace it, and nobody waits for Java's read or removes a
// file afterwards. Java 8 knows no argument files and gets them on its command line.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/user_error.h"
#include "platform/process.h"
#include "service_state/event_payloads.h"

namespace vexa {
class Logger;
}

namespace vexa::game {

struct GameStart {
  std::filesystem::path java;      // the executable
  std::vector<std::string> args;   // after the executable
  std::filesystem::path game_dir;  // the working folder
  std::uint32_t java_major = 0;
  // Where the argument file lies, unnamed, when the system makes none in memory (made
  // when missing); used from Java 9 on.
  std::filesystem::path arg_file_folder;
  // Texts never written to the log as they are (the access token).
  std::vector<std::string> secrets;
};

// The first Java major that reads argument files.
inline constexpr std::uint32_t kArgFileJavaMajor = 9;
// The number Java inherits its argument file at. Above 9: POSIX leaves 0 to 9 to a
// script's own redirections ("exec 3<…" in a wrapper), and shells take the free numbers
// from 10 up for themselves (bash keeps the script it reads near 255); a number apart
// from both stays as it was handed when a wrapper runs Java.
inline constexpr int kArgFileNumber = 100;

// The argument file's text: one argument a line, each in double quotes, with "\" and
// '"' escaped and line breaks written as "\n" and "\r", as the Java launcher reads it.
std::string java_arg_file_text(const std::vector<std::string>& args);

// One line of the game's output as it goes into the log: without its final "\r",
// invalid UTF-8 replaced (one bad byte never silences the rest of the stream), the
// secrets masked. None for a blank line, which is not logged.
std::optional<std::string> game_log_line(std::string_view raw, const std::vector<std::string>& secrets);

// The level a line of the game's output is logged at: the stream's own ("info" for
// standard output, "warn" for standard error), raised to "warn" or "error" when the
// line's header, "[time] [thread/LEVEL]", says the game itself warned or failed.
std::string_view game_line_level(std::string_view line, std::string_view stream_level);

class RunningGame {
 public:
  RunningGame(const RunningGame&) = delete;
  RunningGame& operator=(const RunningGame&) = delete;

  // Waits for the exit and for the last line of output. The exit code; none when the
  // process was ended by a signal or could not be waited for.
  std::optional<int> wait();
  // Java's own reason when it gave up before the game's main class ran (an option it
  // refused, a class it could not find, a heap it could not reserve); none otherwise.
  // Meaningful once wait() has answered.
  std::optional<std::string> start_failure() const;

 private:
  friend Result<std::shared_ptr<RunningGame>> start_game(const GameStart&, std::shared_ptr<Logger>);
  struct Shared;
  RunningGame(platform::Process process, std::shared_ptr<Shared> shared);

  platform::Process process_;
  std::shared_ptr<Shared> shared_;
};

// "launch-failed" "Не удалось запустить Minecraft" with the system's reason: the game's
// process could not be started, or nothing could be set to wait for its end.
UserError launch_failure(std::string_view reason);

// Starts the game in its folder with standard input on the null device and both output
// streams pumped into the log. A failure is launch_failure with the system's reason.
Result<std::shared_ptr<RunningGame>> start_game(const GameStart& start, std::shared_ptr<Logger> logger);

// What the exit watcher needs besides the game.
struct GameWatch {
  std::string pack_key;
  std::filesystem::path game_dir;
  std::int64_t launch_time = 0;  // seconds since 1970; older crash reports are not this game's
  std::shared_ptr<Logger> logger;
};

// Waits for the game to end with all its output logged, logs the exit code and answers
// the "exited" event: with Java's reason when it never started the game, else with the
// newest crash report made since the launch when the exit was not clean.
GameEvent watch_game_exit(RunningGame& game, const GameWatch& watch);

// Whole seconds since 1970 two seconds before `now`, never below 0: crash reports
// older than this were not written by the game about to start.
std::int64_t launch_time_of(std::chrono::system_clock::time_point now);

}  // namespace vexa::game
