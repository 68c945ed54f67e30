#include "support/stand_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vexa::test {

std::filesystem::path write_script(const std::filesystem::path& path, std::string_view body) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  const std::string text = "#!/bin/sh\n" + std::string(body) + "\n";
  // Close-on-exec, so that no child started meanwhile keeps the script open for writing
  // (which would make starting it fail with ETXTBSY).
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::fchmod(fd, 0755);
  ::close(fd);
  return path;
}

}  // namespace vexa::test
