// Our side of the pack archive comparison as a whole process: the wanted entries of a
// zip archive extracted as a pack update extracts them (each checked for size and
// SHA-256 on the way and named only once checked, links and unsafe names refused), then,
// as the update does, every file left under a temporary name moved onto its target.
//
//   unpack_subject --archive ZIP --root DIR --list FILE
//
// FILE: one wanted entry a line, "ENTRY<TAB>SIZE<TAB>SHA256"; each becomes DIR/ENTRY.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "archive/pack_archive.h"
#include "fsutil/fsutil.h"
// The launcher names its time zone at start; an older build (scripts/bench-baseline.sh)
// that does not is measured as it ran.
#if __has_include("platform/time_zone.h")
#include "platform/time_zone.h"
#define VEXA_SETTLES_TIME_ZONE 1
#endif

int main(int argc, char** argv) {
#ifdef VEXA_SETTLES_TIME_ZONE
  vexa::platform::settle_time_zone();
#endif
  std::string archive, root, list;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--archive") archive = argv[i + 1];
    else if (key == "--root") root = argv[i + 1];
    else if (key == "--list") list = argv[i + 1];
  }
  if (archive.empty() || root.empty() || list.empty()) {
    std::fprintf(stderr, "usage: unpack_subject --archive ZIP --root DIR --list FILE\n");
    return 2;
  }
  vexa::archive::WantedEntries wanted;
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string entry, size, sha256;
    if (!std::getline(fields, entry, '\t') || !std::getline(fields, size, '\t') || !std::getline(fields, sha256, '\t'))
      continue;
    wanted[entry].push_back({std::filesystem::path(root) / entry, sha256, std::stoull(size)});
  }
  const vexa::CancelToken token;
  auto extracted = vexa::archive::extract_pack_archive(archive, root, std::move(wanted), token);
  if (!extracted) {
    std::fprintf(stderr, "unpack_subject: %s\n", extracted.error().text().c_str());
    return 1;
  }
  for (const auto& file : *extracted) {
    if (file.temp_path.empty()) continue;  // already at its target
    if (auto moved = vexa::fsutil::replace_file(file.temp_path, file.target); !moved) {
      std::fprintf(stderr, "unpack_subject: %s\n", moved.error().text().c_str());
      return 1;
    }
  }
  return 0;
}
