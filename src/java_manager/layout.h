#pragma once
// Where Java runtimes live on each platform, as data and pure functions over path
// texts written in that platform's own form: the executable's name, the managed
// runtime folders, how a search path splits, the folders that installed runtimes sit
// in, and how two paths are compared. Nothing here touches the disk, so the Windows
// values are tested here as well as the host's.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"

namespace vexa::java {

using platform::Platform;

// Reads one environment variable: its raw value, or none when it is not set.
using platform::EnvLookup;

// `base` and `name` joined with the platform's separator.
std::string join_path(const Platform& platform, std::string_view base, std::string_view name);

// The path made absolute against `current_dir` and rebuilt part by part: "." parts
// dropped, a ".." part removing the part before it when there is one. On Windows "/"
// counts as "\" and the drive ("C:") or share ("\\server\share") is kept in front.
std::string normalize_path_text(const Platform& platform, std::string_view path, std::string_view current_dir);

// The text two normalised paths are compared by: lower-cased where the platform's file
// system ignores letter case.
std::string path_compare_key(const Platform& platform, std::string_view normalized);

// True when the normalised `path` lies strictly inside the normalised `root`, compared
// part by part.
bool path_is_within(const Platform& platform, std::string_view root, std::string_view path);

// home/bin/java (home\bin\java.exe on Windows).
std::string java_exe_path(const Platform& platform, std::string_view home);

// "java-{major}-{os}-{arch}": java-17-win32-x64 on Windows, java-17-linux-x64 here.
std::string managed_runtime_name(const Platform& platform, std::uint32_t major);
// The folder a runtime is built in before it is moved into place.
inline constexpr std::string_view kStagingSuffix = ".installing";
bool is_staging_name(std::string_view folder_name);

// The folders of a search path in order: split at ":" here; at ";" on Windows, where
// double-quoted stretches stay together and lose their quotes. Empty entries are left
// out.
std::vector<std::string> split_search_path(const Platform& platform, std::string_view value);

// The folders whose entries are installed runtimes (entry/bin/java), in search order.
// Windows: each vendor folder ("Eclipse Adoptium", "AdoptOpenJDK", "Java", "Zulu",
// "BellSoft", "Microsoft", "Semeru") under each of the folders named by ProgramFiles,
// ProgramFiles(x86) and LOCALAPPDATA, when set. Linux: the distributions' JVM folders.
std::vector<std::string> java_search_roots(const Platform& platform, const EnvLookup& env);

}  // namespace vexa::java
