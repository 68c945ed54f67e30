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
// - Link entries (symbolic or hard) are refused; device and FIFO entries are skipped.
// - Before any folder is created, the nearest existing folder on its way must resolve
//   to the target or inside it; a link already at a file's place is refused.
// - Files get 0755 when the archive marks them executable, 0644 otherwise.
// - The limits bound the entries and the bytes unpacked.
// The first failure ends the extraction; what was written stays for the caller to
// remove. The token is checked before every entry and every 64 KiB.
Status extract_archive(const std::filesystem::path& archive, const std::filesystem::path& target, Format format,
                       std::uint64_t strip, const CancelToken& token, const Limits& limits = {});

// How the runtime extraction words the reader's failures.
ReaderErrors runtime_reader_errors(Format format);

}  // namespace vexa::archive
