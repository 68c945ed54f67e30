#pragma once
// The scripts that finish an update after the launcher has ended: a running executable
// cannot replace itself. One installs through the release's installer, the other
// swaps a portable copy's executable; both wait for the launcher's process to end and
// start the launcher again. Each system has its own pair: Windows PowerShell scripts
// and POSIX shell scripts. Every path reaches a script as an argument, never inside
// its text.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vexa::launcher_updater {

enum class ScriptKind { installer, portable };

// The PowerShell scripts' lines, kept exactly as they ship.
std::span<const std::string_view> windows_script_lines(ScriptKind kind);

struct UpdateScript {
  std::string file_name;  // written into "updates" of the data folder
  std::string text;       // the whole file
};

UpdateScript update_script(platform::OsFamily family, ScriptKind kind);

// How the script is started: the program and its arguments, one item each.
struct ScriptLaunch {
  std::string program;
  std::vector<std::string> args;
};

ScriptLaunch script_launch(const platform::Platform& platform, ScriptKind kind, const std::filesystem::path& script,
                           int wait_pid, const std::filesystem::path& downloaded,
                           const std::filesystem::path& executable);

}  // namespace vexa::launcher_updater
