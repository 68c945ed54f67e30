#pragma once
// What earlier versions of the launcher left of the arguments they handed Java in a file
// with a name: the file itself ("launch-args.txt" in an instance's ".vexalauncher",
// holding the access token), the temporary files of its writes beside it, and the
// records of where such files were ("argument-files" in the data folder).
#include <filesystem>

namespace vexa::game {

// For a start: removes those of the instances of `install_dir` and the records in
// `data_dir`. The installation's "instances" folder is taken where it leads, a link
// included (the player may keep the instances elsewhere); below it a file is taken only
// as a regular file right in the ".vexalauncher" of an instance folder, reached without
// following a link (an instance or service folder that is a link leads out of the
// installation); a temporary file only once its writer has ended. The records are not
// followed: the paths they name may lead anywhere by now. Never fails.
void remove_old_argument_files(const std::filesystem::path& data_dir, const std::filesystem::path& install_dir);

}  // namespace vexa::game
