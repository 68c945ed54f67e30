#pragma once
// Reading a Forge or NeoForge installer jar: its install profile and version file as
// text, the maven files it carries (copied into the shared libraries) and the data
// files its processors need (copied into the installation's work folder). Entries whose
// names would lead anywhere else are passed over.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "error/cancel.h"
#include "error/user_error.h"

namespace vexa {
class Logger;
}

namespace vexa::installer {

struct InstallerContents {
  std::optional<std::string> install_profile;
  std::optional<std::string> version_json;
  // "/data/client.lzma" (a "/" and the entry's name) -> the copy in the work folder.
  std::map<std::string, std::filesystem::path> data_files;
};

// Blocking. Walks the jar's entries in order (the token is tested before each): folders,
// links, names with ".." or a leading "/" are passed over, "\" counts as "/";
// "install_profile.json" and "version.json" are read as UTF-8; "maven/{path}" is copied
// to the shared libraries and "data/..." to `work_dir`, overwriting, when the path rules
// allow the name. Errors: "Не удалось открыть installer.jar", "Повреждённый installer.jar",
// "Ошибка чтения архива установщика" (code "minecraft-install"), file-system errors,
// cancellation.
Result<InstallerContents> read_installer_jar(const std::filesystem::path& installer,
                                             const std::filesystem::path& shared, const std::filesystem::path& work_dir,
                                             const CancelToken& token, Logger& logger);

// Blocking. Copies the entry stored under exactly `entry_name` to `target`, overwriting;
// an entry of that name that is absent writes nothing and is no error. Error: not a zip
// archive, "Повреждённый установщик Forge"; file-system errors.
Status extract_installer_entry(const std::filesystem::path& installer, std::string_view entry_name,
                               const std::filesystem::path& target, const CancelToken& token);

}  // namespace vexa::installer
