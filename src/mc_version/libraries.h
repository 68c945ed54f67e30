#pragma once
// A version file's libraries turned into the files that apply on one platform.
#include <cstdint>
#include <string>
#include <vector>

#include "error/user_error.h"
#include "mc_version/version_file.h"
#include "platform/platform.h"

namespace vexa::mc_version {

struct ResolvedLibrary {
  std::string coordinate;  // the name; for a natives entry the name, ":" and the classifier
  std::string group;
  std::string artifact;
  std::string classifier;            // empty for an ordinary library without one
  std::string path;                  // repository-relative, '/'-separated, passed the path rules
  std::string sha1;                  // empty: no digest known
  std::string url;                   // the library's own address; may be empty
  std::int64_t size = -1;            // below 1: no size known (-1: no download entry at all)
  std::vector<std::string> exclude;  // entry prefixes left out when natives are unpacked
  bool native = false;               // made from the library's natives map

  bool operator==(const ResolvedLibrary&) const = default;
};

// The libraries that apply on `platform`, in list order, at most one record each: rules
// are evaluated with no feature enabled; a library with a natives map gives only the
// natives archive for the platform's system ("${arch}" filled with its bits) or nothing.
// Fails, naming the library, when a path it would give breaks the path rules (a name
// from a downloaded file must never lead out of the shared "libraries" folder).
Result<std::vector<ResolvedLibrary>> resolve_libraries(const std::vector<RawLibrary>& libraries,
                                                       const platform::Platform& platform);

}  // namespace vexa::mc_version
