#pragma once
// Stand-in programs written at test time: small shell scripts that play a program the
// launcher starts (a "java" that prints a version, hangs or fails, an install step).
#include <filesystem>
#include <optional>
#include <string_view>

namespace vexa::test {

// Writes "#!/bin/sh" and `body` to `path` (folders created) with mode 0755 and returns
// the path.
std::filesystem::path write_script(const std::filesystem::path& path, std::string_view body);

// The first executable file of that name along PATH, or none.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace vexa::test
