#pragma once
// Names taken from downloaded files (version ids, library coordinates, asset hashes)
// become parts of paths in the shared folders; each must pass the path rules first.
#include <optional>
#include <string>
#include <string_view>

namespace vexa::mc_version {

// None when `piece` may be one folder or file name of a path: it passes the path rules
// and holds no separator. Otherwise the reason, a lower-case Russian text.
std::optional<std::string> check_path_piece(std::string_view piece);

// A name from outside as it may appear in a message: control characters replaced.
std::string shown_name(std::string_view name);

}  // namespace vexa::mc_version
