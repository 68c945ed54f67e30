// vexa-no-unnamed-files [--error=NUMBER] PROGRAM [ARGUMENTS...]: runs the program on a
// system that makes no file in memory and whose folders hold no unnamed file (NFS, FAT32,
// exFAT, NTFS through FUSE), for the page's tests of the failure the player reads then.
// With --error, the folders refuse it with that error number instead (EROFS: a file
// system mounted read-only; EIO: a failing disk).
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "support/refuse_calls.h"

int main(int argc, char** argv) {
  int first = 1;
  int error = EOPNOTSUPP;
  constexpr std::string_view kError = "--error=";
  if (argc > 1 && std::string_view(argv[1]).starts_with(kError)) {
    const std::string_view number = std::string_view(argv[1]).substr(kError.size());
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), error);
    if (ec != std::errc() || end != number.data() + number.size() || error <= 0 || error > 4095) {
      std::fprintf(stderr, "vexa-no-unnamed-files: not an error number: %s\n", argv[1]);
      return 2;
    }
    first = 2;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: vexa-no-unnamed-files [--error=NUMBER] PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  if (!vexa::test::refuse_calls({vexa::test::no_memory_files(), vexa::test::no_unnamed_files(error)})) {
    std::perror("vexa-no-unnamed-files: no filter");
    return 2;
  }
  ::execv(argv[first], argv + first);
  std::perror("vexa-no-unnamed-files");
  return 127;
}
