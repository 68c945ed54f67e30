#pragma once
// Finding the Java runtimes of the machine: the launcher's own in the installation
// folder's "runtimes", then JAVA_HOME, the folders of PATH and the folders that
// installed runtimes sit in. Each distinct executable is probed once, one after the
// other; those that answer are listed, the launcher's own first, then by major version,
// highest first.
//
// The search reads the system through a SystemView, so that the same code runs on the
// host and, in tests, over a made-up Windows machine.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/user_error.h"
#include "java_manager/java_info.h"
#include "java_manager/layout.h"

namespace vexa::java {

struct FolderEntry {
  std::string name;
  bool real_folder = false;  // a folder itself, not a link to one
};

struct SystemView {
  const Platform* platform = &platform::host_platform();
  std::string current_dir;
  EnvLookup env;
  // The entries of a folder in listing order; none when it cannot be listed. Entries
  // that cannot be read are left out.
  std::function<std::optional<std::vector<FolderEntry>>(const std::string& folder)> list_folder;
  // Something is at the path (links followed); an error counts as nothing.
  std::function<bool(const std::string& path)> exists;
  // A regular file is at the path (links followed).
  std::function<bool(const std::string& path)> is_file;
  // What one executable reached by several normalised paths has in common. The host
  // resolves links here: /usr/bin/java and the JVM folder's bin/java are one program.
  std::function<std::string(const std::string& normalized)> identity;
};

// This machine, with its real environment. `env` replaces the environment lookup
// when given.
SystemView host_system_view(EnvLookup env = {});

// The executables of the runtimes in install_dir/runtimes: each entry that is a real
// folder (not a link, not a runtime still being installed) whose bin/java exists, in
// listing order. A folder that cannot be listed gives none.
std::vector<std::string> scan_managed_runtimes(const SystemView& view, std::string_view install_dir);
std::vector<std::filesystem::path> scan_managed_runtimes(const std::filesystem::path& install_dir);

// Every candidate executable, normalised, in search order, each executable once (the
// first path that reaches it is kept).
std::vector<std::string> java_candidates(const SystemView& view, std::string_view install_dir);

using JavaProber = std::function<Result<JavaInfoView>(const std::string& path)>;

// The candidates that `probe` accepts, with `managed` set for those inside the
// "runtimes" folder, sorted stably: managed first, then by major version, highest
// first. Never fails; an empty list is an answer.
std::vector<JavaInfoView> find_java_installations(const SystemView& view, std::string_view install_dir,
                                                  const JavaProber& probe);
// On this machine, with real probes.
std::vector<JavaInfoView> find_java_installations(const std::filesystem::path& install_dir);

}  // namespace vexa::java
