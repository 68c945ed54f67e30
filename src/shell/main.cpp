#include <cstdio>

#include "platform/data_dir.h"

int main() {
  auto dir = vexa::platform::data_dir();
  std::printf("VexaLauncher %s: a launcher for curated Minecraft modpacks.\n", VEXA_VERSION);
  std::printf("data folder: %s\n", dir ? dir->c_str() : "(unknown)");
  return 0;
}
