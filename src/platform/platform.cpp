#include "platform/platform.h"

namespace vexa::platform {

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
  };
  return p;
}

const Platform& windows_x64_platform() {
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
  };
  return p;
}

const Platform& host_platform() { return linux_x64_platform(); }

}  // namespace vexa::platform
