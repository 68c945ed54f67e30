#include "game_launcher/old_argument_files.h"

#include <string_view>
#include <system_error>

#include "fsutil/fsutil.h"
#include "platform/file_stat.h"
#include "platform/folder_list.h"

namespace vexa::game {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kServiceFolder = ".vexalauncher";
constexpr std::string_view kFileName = "launch-args.txt";

}  // namespace

void remove_old_argument_files(const fs::path& data_dir, const fs::path& install_dir) {
  std::error_code ignored;
  // A link in there goes as a link, with nothing behind it.
  fs::remove_all(data_dir / "argument-files", ignored);

  const auto instances = platform::FolderHandle::open(install_dir / "instances");
  if (!instances) return;
  (void)platform::list_folder(*instances, [&](std::string_view name, platform::EntryType type) {
    if (type != platform::EntryType::directory) return;
    const auto service = instances->open_below(fs::path(name) / kServiceFolder);
    if (!service) return;
    (void)service->remove_regular_file(kFileName);
    // Through the held folder's own path: its name cannot be turned into a link meanwhile.
    fsutil::sweep_stale_temp_files(service->path() / kFileName);
  });
}

}  // namespace vexa::game
