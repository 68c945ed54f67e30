#pragma once
// The libraries the launcher opens while it runs instead of linking them
// (shared_library.h says why). Nothing the loader records names them, so ldd, packaging
// tools and AppImage bundlers do not see them: a bundle of the launcher must carry these
// files itself. The build checks from this list that each file is installed
// (cmake/VexaRuntimeLibraries.cmake reads the entries below as they are written: one a line).

namespace vexa::platform {

struct RuntimeLibrary {
  const char* file;     // the name the system's loader knows it by (its soname)
  const char* package;  // the Debian package that installs it
};

// clang-format off
inline constexpr RuntimeLibrary kCurlLibrary{"libcurl.so.4", "libcurl4"};
inline constexpr RuntimeLibrary kArchiveLibrary{"libarchive.so.13", "libarchive13"};
// clang-format on

}  // namespace vexa::platform
