#pragma once
// Whole-file reads and writes on this host's file system, with the guarantees the
// atomic file helpers build on: complete writes and data flushed to the device.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vexa::platform {

// Permission bits of files the launcher creates; owner_only for files that hold secrets.
enum class FileAccess { shared, owner_only };

// Creates or truncates `path`, writes all of `bytes` (short and interrupted writes are
// continued) and flushes the data to the storage device before closing.
std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                  FileAccess access = FileAccess::shared);

// Copies the content and permission bits of `from` into a new or truncated `to`, flushed
// to the device.
std::error_code copy_file_synced(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

// Appends `bytes` in one go to `path`, creating it when missing.
std::error_code append_to_file(const std::filesystem::path& path, std::string_view bytes);

// The whole content of a file.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// This process's identifier.
long process_id();
// True while a process with this identifier exists, whoever owns it.
bool process_exists(long pid);

}  // namespace vexa::platform
