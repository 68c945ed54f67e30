#pragma once
// What differs between the operating systems the launcher targets, as data.
// The host descriptor drives real use; the Windows descriptor exists so that pure
// functions (rules, library resolution, command lines) can be tested with both.
#include <string>
#include <string_view>

namespace vexa::platform {

enum class OsFamily { linux, windows, osx };

struct Platform {
  OsFamily family;
  std::string_view rule_os_name;             // "linux", "windows", "osx" as version files name them
  std::string_view arch;                     // "x86_64" style architecture of the rules
  std::string_view arch_bits;                // "64" for ${arch} in natives classifiers
  std::string_view java_executable;          // "java" / "java.exe"
  std::string_view java_window_executable;   // "java" / "javaw.exe"
  char class_path_separator;                 // ':' / ';'
  char path_separator;                       // '/' / '\\'
  std::string_view mojang_runtime_platform;  // "linux" / "windows-x64"
  std::string_view adoptium_os;              // "linux" / "windows"
  std::string_view adoptium_arch;            // "x64"
  bool case_insensitive_paths;
  std::string_view rule_os_arch;     // "x64": the only architecture rules match ("x86" never)
  std::string_view rule_os_version;  // searched by the version patterns of rules: "10.0"
                                     // on Windows, the kernel release on Linux
  // The launcher's own release files for this system, by their lower-cased names: what
  // every one of them ends with, the bare name of the portable program, and the
  // argument that makes the release's installer run without questions.
  std::string_view release_file_suffix;    // ".exe" / ".appimage"
  std::string_view portable_release_name;  // "vexalauncher.exe" / "vexalauncher.appimage"
  std::string_view installer_silent_arg;   // "/S" / "--silent"
  // How the page names a copy of the launcher on this system.
  std::string_view portable_copy_label;   // "Portable (.exe)" / "Portable (.AppImage)"
  std::string_view installed_copy_label;  // "Установленный (NSIS)" / "Установленный"
};

// The machine this program runs on.
const Platform& host_platform();
// 64-bit Windows, kept as data for tests of pure functions.
const Platform& windows_x64_platform();
const Platform& linux_x64_platform();

}  // namespace vexa::platform
