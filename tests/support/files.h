#pragma once
// Small file and byte helpers for tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vexa::test {

// Deterministic pseudo-random bytes: the same seed gives the same content.
std::string random_bytes(std::size_t size, std::uint64_t seed = 1);

std::string sha256_hex(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);

// Creates missing parent folders; aborts the test process on failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace vexa::test
