#pragma once
// The part of the game's server list "servers.dat" (NBT, plain or gzip) the launcher
// needs: the first server of the list "servers" whose address lies under the
// community's domain. The reader does work bounded by the bytes it is given: lists
// of fixed-width tags are skipped at once, every other step consumes input, nesting
// stops at 32 levels, and input and decompressed output stop at 8 MiB.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_service/pack_info.h"

namespace vexa::catalog {

inline constexpr std::size_t kServersDatMaxBytes = 8 * 1024 * 1024;

// The first community server of the document, none when it holds none (no "servers"
// list, an unusable list, or no element that passes), or why it cannot be read
// (empty, oversized, broken gzip, truncated, too deep, an unknown tag...).
std::expected<std::optional<ServerRef>, std::string> parse_servers_dat(std::string_view bytes);

// The same, with an unreadable document counted as none.
std::optional<ServerRef> read_servers_dat(std::string_view bytes);

// read_servers_dat on a file; none when it is missing, unreadable or over 8 MiB (which
// is then not read at all).
std::optional<ServerRef> read_servers_dat_file(const std::filesystem::path& path);

}  // namespace vexa::catalog
