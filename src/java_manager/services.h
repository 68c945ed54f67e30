#pragma once
// What the runtime downloads and installation work with: the shared HTTP client, the
// log, the platform whose runtimes are fetched and the clock of the download retries.
#include "error/clock.h"
#include "http/client.h"
#include "log/logger.h"
#include "platform/platform.h"
#include "service_state/install_progress.h"

namespace vexa::java {

struct RuntimeServices {
  const http::HttpClient& client;
  Logger& logger;
  const platform::Platform& platform = platform::host_platform();
  const Clock& clock = system_clock();
};

// Sends one unpaced report of stage "java"; nothing without a callback.
void report_java_progress(const ProgressCallback& progress, std::string label, std::uint64_t bytes_done = 0,
                          std::uint64_t bytes_total = 0, std::uint64_t files_total = 0);

}  // namespace vexa::java
