#pragma once
// The extraction of a pack's files from one of its zip archives: exactly the wanted
// entries are written to their targets in the staging folder, each checked for size and
// SHA-256 while it is copied, and named only once complete and checked. An archive with
// a link entry or an unsafe entry name anywhere in it is refused whole. Nothing is
// written outside the extraction root, and the instance itself is never touched.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "error/cancel.h"
#include "error/user_error.h"

namespace vexa::archive {

namespace fs = std::filesystem;

// One file that an entry must become.
struct WantedEntry {
  fs::path target;  // where it is staged, below the extraction root
  std::string sha256;
  std::uint64_t size = 0;

  bool operator==(const WantedEntry&) const = default;
};

// Entry name ("/"-separated, as the manifest gives it) -> the files it must become. One
// entry may feed several files: it is read once and copied to each.
using WantedEntries = std::map<std::string, std::vector<WantedEntry>>;

struct ExtractedFile {
  // Empty when the file already stands at its target. Else "{target}.{pid}.{nanos}.tmp",
  // in the target's folder, for the caller to move onto the target: where the target's
  // name was taken, or the file system cannot name a file once it is written.
  fs::path temp_path;
  fs::path target;    // absolute and normalised
  std::string entry;  // without a trailing "/"
  std::uint64_t size = 0;
};

// The extracted files in the order of the archive's directory (the copies of a shared
// entry after its first file). Every failure ends the extraction; temporary files of
// entries finished before it stay in the staging folder.
Result<std::vector<ExtractedFile>> extract_pack_archive(const fs::path& archive, const fs::path& root,
                                                        WantedEntries wanted, const CancelToken& token);

}  // namespace vexa::archive
