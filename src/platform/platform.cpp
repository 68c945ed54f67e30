/*
 * Builds the two system descriptors as function statics, filled on first call and shared after,
 * and makes the Linux one the host's. Only the Linux descriptor reads the machine, for its kernel
 * release.
 */
#include "platform/platform.h"

#include <sys/utsname.h>

#include <string>

namespace vexa::platform {

namespace {

// What Java reports as os.version here, which the version patterns of rules were
// written against.
const std::string& kernel_release() {
  // Read once; if uname fails the release stays empty.
  static const std::string release = [] {
    utsname u{};
    return uname(&u) == 0 ? std::string(u.release) : std::string();
  }();
  return release;
}

}  // namespace

// The kernel release is read when this is first called; later calls return the same object.
const Platform& linux_x64_platform() {
  static const Platform p{
      .family = OsFamily::linux,
      .rule_os_name = "linux",
      .arch = "x86_64",
      .arch_bits = "64",
      .java_executable = "java",
      .java_window_executable = "java",
      .class_path_separator = ':',
      .path_separator = '/',
      .mojang_runtime_platform = "linux",
      .adoptium_os = "linux",
      .adoptium_arch = "x64",
      .case_insensitive_paths = false,
      .rule_os_arch = "x64",
      .rule_os_version = kernel_release(),
      .release_file_suffix = ".appimage",
      .portable_release_name = "vexalauncher.appimage",
      .installer_silent_arg = "--silent",
      .portable_copy_label = "Portable (.AppImage)",
      .installed_copy_label = "Установленный",
  };
  return p;
}

const Platform& windows_x64_platform() {
  // Fixed values only, nothing read from the machine, so tests see the same data everywhere.
  static const Platform p{
      .family = OsFamily::windows,
      .rule_os_name = "windows",
      .arch = "x86_64",
      .arch_bits = "64",
      .java_executable = "java.exe",
      .java_window_executable = "javaw.exe",
      .class_path_separator = ';',
      .path_separator = '\\',
      .mojang_runtime_platform = "windows-x64",
      .adoptium_os = "windows",
      .adoptium_arch = "x64",
      .case_insensitive_paths = true,
      .rule_os_arch = "x64",
      .rule_os_version = "10.0",
      .release_file_suffix = ".exe",
      .portable_release_name = "vexalauncher.exe",
      .installer_silent_arg = "/S",
      .portable_copy_label = "Portable (.exe)",
      .installed_copy_label = "Установленный (NSIS)",
  };
  return p;
}

// Always returns the Linux descriptor; the Windows one is reached only through
// windows_x64_platform.
const Platform& host_platform() { return linux_x64_platform(); }

}  // namespace vexa::platform
