// Our side of the pack file figures as a process of its own: "check INSTANCE" reads the
// instance's local manifest as the launcher does and checks the files against it and
// against the instance's records; "verify INSTANCE" does the same with every file
// hashed. Exits 0 when the pack is found unchanged, 1 when anything is to be done or
// fails, 2 on wrong use.
#include <cstdio>
#include <string_view>

#include "pack_updater/file_check.h"
#include "pack_updater/state_file.h"

int main(int argc, char** argv) {
  using namespace vexa;
  if (argc != 3) return 2;
  const std::string_view what = argv[1];
  if (what != "check" && what != "verify") return 2;
  const std::filesystem::path instance = argv[2];
  auto manifest = pack::read_cached_manifest(instance);
  if (!manifest) return 1;
  CancelToken token;
  const OperationContext context{nullptr, "bench", "check", true};
  auto result = pack::check_pack_files(context, instance, *manifest, token, what == "verify");
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().text().c_str());
    return 1;
  }
  return result->downloads.empty() && result->conflicts.empty() && result->deletions.empty() ? 0 : 1;
}
