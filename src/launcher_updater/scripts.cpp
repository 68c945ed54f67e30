/*
 * Builds the update scripts' text and the command line that starts them. On Windows the PowerShell
 * lines are joined with CR LF. Elsewhere one shell script is put together from a head, the shared
 * wait and a tail. script_launch must be called with the same family and kind as update_script,
 * because each script reads its values by position (POSIX) or by parameter name (PowerShell). The
 * launch always carries the process id, the downloaded file and the executable; the installer's
 * silent argument is added only for the POSIX installer.
 */
#include "launcher_updater/scripts.h"

#include <array>

namespace vexa::launcher_updater {

namespace {

// The installer script waits for WaitPid to disappear, then runs the installer with "/S" and waits
// for it. It starts TargetExe only when the exit code is 0 and the file exists. The array's size
// must equal the number of lines, or the extra empty views would be joined as trailing empty
// lines.
constexpr std::array<std::string_view, 15> kWindowsInstallerLines = {
    "param(",
    "  [Parameter(Mandatory=$true)][int]$WaitPid,",
    "  [Parameter(Mandatory=$true)][string]$InstallerFile,",
    "  [Parameter(Mandatory=$true)][string]$TargetExe",
    ")",
    "$deadline = (Get-Date).AddSeconds(25)",
    "while ((Get-Date) -lt $deadline) {",
    "  if (-not (Get-Process -Id $WaitPid -ErrorAction SilentlyContinue)) { break }",
    "  Start-Sleep -Milliseconds 300",
    "}",
    "Start-Sleep -Milliseconds 400",
    "$proc = Start-Process -FilePath $InstallerFile -ArgumentList '/S' -Wait -PassThru",
    "if ($proc -and $proc.ExitCode -eq 0 -and (Test-Path -LiteralPath $TargetExe)) {",
    "  Start-Process -FilePath $TargetExe",
    "}",
};

// Makes up to 20 tries, 500 ms apart, so about 10 s in all. Each try renames the target to ".bak",
// moves the source into its place, deletes the backup and starts the new file. If a move throws
// and the target is gone, the backup is put back before the next try.
constexpr std::array<std::string_view, 30> kWindowsPortableLines = {
    "param(",
    "  [Parameter(Mandatory=$true)][int]$WaitPid,",
    "  [Parameter(Mandatory=$true)][string]$SourceFile,",
    "  [Parameter(Mandatory=$true)][string]$TargetFile",
    ")",
    "$deadline = (Get-Date).AddSeconds(25)",
    "while ((Get-Date) -lt $deadline) {",
    "  if (-not (Get-Process -Id $WaitPid -ErrorAction SilentlyContinue)) { break }",
    "  Start-Sleep -Milliseconds 300",
    "}",
    "Start-Sleep -Milliseconds 400",
    "$backup = \"$TargetFile.bak\"",
    "for ($i = 0; $i -lt 20; $i++) {",
    "  try {",
    "    if (Test-Path -LiteralPath $TargetFile) {",
    "      Move-Item -LiteralPath $TargetFile -Destination $backup -Force",
    "    }",
    "    Move-Item -LiteralPath $SourceFile -Destination $TargetFile -Force",
    "    if (Test-Path -LiteralPath $backup) {",
    "      Remove-Item -LiteralPath $backup -Force -ErrorAction SilentlyContinue",
    "    }",
    "    Start-Process -FilePath $TargetFile",
    "    exit 0",
    "  } catch {",
    "    if ((Test-Path -LiteralPath $backup) -and -not (Test-Path -LiteralPath $TargetFile)) {",
    "      Move-Item -LiteralPath $backup -Destination $TargetFile -Force -ErrorAction SilentlyContinue",
    "    }",
    "    Start-Sleep -Milliseconds 500",
    "  }",
    "}",
};

// The POSIX scripts take their paths as positional arguments and quote every use, so
// no path is ever read as script text. Both first wait, like the Windows scripts, at
// most 25 seconds in 300 ms steps for the launcher's process to end (a zombie that its
// parent has not reaped yet counts as ended), then 400 ms more.
constexpr std::string_view kPosixWait = R"(running() {
  kill -0 "$pid" 2>/dev/null || return 1
  state=$(sed -n 's/^.*) \(.\).*$/\1/p' "/proc/$pid/stat" 2>/dev/null)
  [ "$state" != Z ]
}

steps=0
while [ "$steps" -lt 83 ] && running; do
  sleep 0.3
  steps=$((steps + 1))
done
sleep 0.4
)";

// The head only binds the positional arguments. update_script appends the wait right after it, so
// "$pid" is set before running() reads it.
constexpr std::string_view kPosixInstallerHead = R"(#!/bin/sh
# Runs a downloaded VexaLauncher installer once the launcher has ended, then starts the
# installed launcher when the installer succeeded.
# Arguments: the launcher's process id, the installer, the installed executable, the
# installer's argument for a run without questions.
pid=$1
installer=$2
target=$3
silent=$4

)";

// The installer and the new launcher both get /dev/null for all three streams, and the launcher
// runs in the background. The script exits 0 whether or not the installer succeeded.
constexpr std::string_view kPosixInstallerTail = R"(
if "$installer" "$silent" </dev/null >/dev/null 2>&1 && [ -e "$target" ]; then
  "$target" </dev/null >/dev/null 2>&1 &
fi
exit 0
)";

// The new file is first moved beside the executable, so that the swap itself is two
// renames on one file system; the old executable stays as the backup until the new one
// is in place.
constexpr std::string_view kPosixPortableHead = R"(#!/bin/sh
# Puts a downloaded VexaLauncher in place of the launcher's executable once the
# launcher has ended, then starts it.
# Arguments: the launcher's process id, the downloaded file, the executable.
pid=$1
source=$2
target=$3
staged=$target.new
backup=$target.bak

)";

// Each step of swap is skipped when its file is already gone, so a retry resumes where the last
// try stopped. Example: the first try moves the source to ".new", then fails to rename the target;
// the next try skips the source and retries the target. After 20 failed tries it exits 1.
constexpr std::string_view kPosixPortableTail = R"(
swap() {
  if [ -e "$source" ]; then mv -f -- "$source" "$staged" || return 1; fi
  if [ -e "$target" ]; then mv -f -- "$target" "$backup" || return 1; fi
  mv -f -- "$staged" "$target"
}

tries=0
while [ "$tries" -lt 20 ]; do
  if swap; then
    rm -f -- "$backup"
    "$target" </dev/null >/dev/null 2>&1 &
    exit 0
  fi
  if [ -e "$backup" ] && [ ! -e "$target" ]; then mv -f -- "$backup" "$target"; fi
  sleep 0.5
  tries=$((tries + 1))
done
exit 1
)";

// Puts the separator only between items. {"a","b"} with "\r\n" gives "a\r\nb", and an empty span
// gives "".
std::string join_lines(std::span<const std::string_view> lines, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += separator;
    text += lines[i];
  }
  return text;
}

}  // namespace

// Any kind other than installer gets the portable lines.
std::span<const std::string_view> windows_script_lines(ScriptKind kind) {
  if (kind == ScriptKind::installer) return kWindowsInstallerLines;
  return kWindowsPortableLines;
}

// Any family other than Windows gets the POSIX shell script.
UpdateScript update_script(platform::OsFamily family, ScriptKind kind) {
  const bool installer = kind == ScriptKind::installer;
  if (family == platform::OsFamily::windows) {
    // CR LF between lines, none after the last.
    return {installer ? "apply-installer-update.ps1" : "apply-portable-update.ps1",
            join_lines(windows_script_lines(kind), "\r\n")};
  }
  // The order head, wait, tail is required: the wait reads $pid from the head, and the tail must
  // not touch files until the wait is over.
  std::string text(installer ? kPosixInstallerHead : kPosixPortableHead);
  text += kPosixWait;
  text += installer ? kPosixInstallerTail : kPosixPortableTail;
  return {installer ? "apply-installer-update.sh" : "apply-portable-update.sh", std::move(text)};
}

ScriptLaunch script_launch(const platform::Platform& platform, ScriptKind kind, const std::filesystem::path& script,
                           int wait_pid, const std::filesystem::path& downloaded,
                           const std::filesystem::path& executable) {
  const bool installer = kind == ScriptKind::installer;
  const std::string pid = std::to_string(wait_pid);
  // The names after the script path match the param block of the chosen script. "-ExecutionPolicy
  // Bypass" keeps the policy from refusing to run the script file.
  if (platform.family == platform::OsFamily::windows) {
    return {"powershell.exe",
            {"-NoProfile", "-ExecutionPolicy", "Bypass", "-WindowStyle", "Hidden", "-File", script.string(), "-WaitPid",
             pid, installer ? "-InstallerFile" : "-SourceFile", downloaded.string(),
             installer ? "-TargetExe" : "-TargetFile", executable.string()}};
  }
  // "/bin/sh" receives the script path as the file to run, so the values after it become $1 (pid),
  // $2 (downloaded) and $3 (executable).
  ScriptLaunch launch{"/bin/sh", {script.string(), pid, downloaded.string(), executable.string()}};
  // The silent argument becomes $4, which only the installer script reads.
  if (installer) launch.args.emplace_back(platform.installer_silent_arg);
  return launch;
}

}  // namespace vexa::launcher_updater
