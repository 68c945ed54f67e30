#pragma once
// Small file and byte helpers for tests.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::test {

// Deterministic pseudo-random bytes: the same seed gives the same content.
std::string random_bytes(std::size_t size, std::uint64_t seed = 1);

std::string sha256_hex(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);

// Creates missing parent folders; aborts the test process on failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// The names of the entries of a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);
// Whether the folder lies on a file system in memory (tmpfs or ramfs); false when it
// cannot be told.
bool lies_in_memory(const std::filesystem::path& dir);
// Where the system's shared memory lies (tmpfs on Linux), for folders in memory; none
// where there is no such folder.
std::optional<std::filesystem::path> memory_folder();
// Whether this process has a library of that file name ("libcurl.so") mapped.
bool library_mapped(std::string_view file_name);
// The Debian package that installed the file this process has mapped for the library
// `soname` ("libcurl.so.4"), as dpkg-query tells it; none when nothing of that name is
// mapped or no package owns the file.
std::optional<std::string> package_of_mapped_library(std::string_view soname);

// The name an atomic write of `target` gives its temporary file when the writer is the
// process `pid`, as a writer killed before its rename leaves it behind.
std::filesystem::path temp_file_of(const std::filesystem::path& target, long pid, std::uint64_t nanos = 1);
// The identifier of a child process that has already ended and been reaped.
long ended_process_id();

}  // namespace vexa::test
