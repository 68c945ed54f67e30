#pragma once
// Unpacking a whole archive into a folder (a downloaded Java runtime).
#include <cstdint>
#include <filesystem>

#include "archive/reader.h"
#include "error/cancel.h"
#include "error/user_error.h"

namespace vexa::archive {

// Unpacks every entry of the archive below `target` (made absolute and normalised,
// created with its parents when missing), `strip` leading folders dropped from each
// name (1 for runtime archives, whose entries share one top folder).
// - Every name passes archive_entry_path; in a tar file "\" counts as "/" first.
// - A link entry (symbolic or hard) to a regular file of the same archive is unpacked as
//   a copy of that file (runtime images link their licence files); every other link is
//   refused. No link is ever created. Device and FIFO entries are skipped.
// - Before any folder is created, the nearest existing folder on its way must resolve
//   to the target or inside it; a link already at a file's place is refused.
// - Files get 0755 when the archive marks them executable, 0644 otherwise.
// - The limits bound the entries and the bytes unpacked.
// The first failure ends the extraction; what was written stays for the caller to
// remove. The token is checked before every entry and every 64 KiB.
// A whole runtime takes some hundred MB in a few thousand files.
inline constexpr Limits kRuntimeLimits{
    .max_entries = 50'000, .max_entry_bytes = 1ull << 30, .max_total_bytes = 2ull << 30};

Status extract_archive(const std::filesystem::path& archive, const std::filesystem::path& target, Format format,
                       std::uint64_t strip, const CancelToken& token, const Limits& limits = kRuntimeLimits);

// How the runtime extraction words the reader's failures.
ReaderErrors runtime_reader_errors(Format format);

}  // namespace vexa::archive
