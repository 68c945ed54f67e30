#pragma once
// What the player types to add a pack repository: "owner/repo" or the address of the
// repository's page on GitHub (a "/tree/{branch}" address carries its branch), and
// optionally a branch of its own, which wins over the address.
#include <optional>
#include <string_view>

#include "error/user_error.h"
#include "storage/settings.h"

namespace vexa::github {

// The repository entry to store (path "ForLauncher/pack.json", branch "main" when none
// is given), or "Некорректный адрес репозитория" naming what is wrong.
Result<storage::CustomRepo> parse_repo_input(std::string_view repo_input, std::optional<std::string_view> branch);

}  // namespace vexa::github
