#pragma once
// Digests of files on disk, as lower-case hexadecimal.
#include <cstdint>
#include <filesystem>
#include <string>

#include "error/cancel.h"
#include "error/user_error.h"

namespace vexa::http {

enum class HashKind : std::uint8_t { Sha256 = 0, Sha1 = 1 };

// Reads the file in 64 KiB pieces, checking the token before each one.
Result<std::string> hash_file(const std::filesystem::path& path, HashKind kind, const CancelToken& token);

}  // namespace vexa::http
