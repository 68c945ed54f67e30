// vexa-no-unnamed-files PROGRAM [ARGUMENTS...]: runs the program on a system that makes no
// file in memory and whose folders hold no unnamed file (NFS, FAT32, exFAT, NTFS through
// FUSE), for the page's tests of the failure the player reads then.
#include <unistd.h>

#include <cstdio>

#include "support/refuse_calls.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vexa-no-unnamed-files PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  if (!vexa::test::refuse_calls({vexa::test::no_memory_files(), vexa::test::no_unnamed_files()})) {
    std::perror("vexa-no-unnamed-files: no filter");
    return 2;
  }
  ::execv(argv[1], argv + 1);
  std::perror("vexa-no-unnamed-files");
  return 127;
}
