#pragma once
// Digests of code that is fetched from a maven repository without one of its own: the
// ".sha1" file the repository publishes beside every artifact, and a copy of it kept
// beside the downloaded file so that a later run can check the file without asking.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/cancel.h"
#include "error/user_error.h"
#include "minecraft_installer/services.h"

namespace vexa::installer {

// Exactly 40 hexadecimal digits (either case).
bool is_sha1_hex(std::string_view text);

// The SHA-1 kept beside `file` ("{file}.sha1"), lower case; none when there is no
// readable, well-formed one.
std::optional<std::string> read_sha1_beside(const std::filesystem::path& file);
// Keeps `sha1` beside `file`; a failure only costs a later request.
void write_sha1_beside(const std::filesystem::path& file, std::string_view sha1);

// The SHA-1 that the first of `urls` with a "{url}.sha1" publishes, lower case. A
// repository that answers 404 is passed over; when none has it, the "integrity" error
// that says the file cannot be checked (or the first other failure, when there was one).
// The whole look-up takes at most the services' digest_lookup_limit: the repositories
// still unasked when it is spent are not asked. `name` names the file in that error.
Result<std::string> fetch_repository_sha1(const std::vector<std::string>& urls, std::string_view name,
                                          const InstallServices& services, const CancelToken& token);

}  // namespace vexa::installer
