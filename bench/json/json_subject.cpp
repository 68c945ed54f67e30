// Our side of the JSON figures as a process of its own, started the way the reference
// tool is: "parse FILE" reads the file as the launcher reads its records and parses it
// with the strict reader; "manifest FILE" reads and validates it as a pack manifest.
// Exits 0 on success, 1 when the document is refused, 2 on wrong use.
#include <cstdio>
#include <string_view>

#include "catalog_service/manifest.h"
#include "fsutil/fsutil.h"
#include "json/strict.h"

int main(int argc, char** argv) {
  using namespace vexa;
  if (argc != 3) return 2;
  const std::string_view what = argv[1];
  auto text = fsutil::read_file_bounded(argv[2], fsutil::kMaxDataFileBytes);
  if (!text) return 1;
  if (what == "parse") return json::parse_strict(*text) ? 0 : 1;
  if (what == "manifest") return catalog::parse_pack_manifest(*text) ? 0 : 1;
  return 2;
}
