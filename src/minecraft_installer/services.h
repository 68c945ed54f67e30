#pragma once
// What every installation step is handed by its caller: the shared HTTP client, the
// log, the operation's cancellation, where progress goes, the clock behind pauses and
// pacing, and the platform whose libraries and class-path rules apply.
#include <chrono>

#include "error/cancel.h"
#include "error/clock.h"
#include "minecraft_installer/progress.h"
#include "platform/platform.h"

namespace vexa {
class Logger;
namespace http {
class HttpClient;
}
}  // namespace vexa

namespace vexa::installer {

// A processor of a loader installer that runs longer than this is taken for hung.
inline constexpr std::chrono::minutes kProcessorTimeout{20};
// The most one file's digest look-up may take, across all the repositories it asks.
inline constexpr std::chrono::seconds kDigestLookupLimit{30};

struct InstallServices {
  const http::HttpClient& client;
  Logger& logger;
  CancelToken token;
  ProgressCallback progress = nullptr;
  const Clock& clock = system_clock();
  const platform::Platform& platform = platform::host_platform();
  std::chrono::milliseconds processor_timeout = kProcessorTimeout;
  std::chrono::milliseconds digest_lookup_limit = kDigestLookupLimit;
};

}  // namespace vexa::installer
