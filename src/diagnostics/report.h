#pragma once
// The diagnostics report: one JSON document describing this installation for support
// (the launcher and the machine, the settings, the Java runtimes found, every pack of
// the catalogue with its state, the newest log entries). Every text that comes from the
// player's files, the catalogue or the machine passes the log's masking first, so the
// home folder, the user name and token-like values never reach a file that the player
// sends to strangers. Members of every object are written in byte order of their names.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_service/pack_view.h"
#include "error/clock.h"
#include "java_manager/java_info.h"
#include "platform/platform.h"
#include "storage/settings.h"

namespace vexa {
class Logger;
}

namespace vexa::diagnostics {

// The name the save dialog proposes.
inline constexpr std::string_view kReportFileName = "vexalauncher-diagnostics.json";
// How many of the newest log entries the report carries.
inline constexpr std::size_t kReportLogEntries = 500;

// What the report describes, gathered by the caller beforehand.
struct ReportInputs {
  std::string version;
  storage::Settings settings;
  std::size_t profiles_count = 0;
  std::vector<catalog::PackView> packs;
  std::vector<java::JavaInfoView> java;
};

// What the report reads of the machine at the moment it is built.
struct ReportMachine {
  const platform::Platform* platform = &platform::host_platform();
  std::function<std::uint64_t()> total_memory_mb;
  const Clock* clock = &system_clock();
};

// One pack override as the report shows it: the masked pack key with {extraJvmArgs,
// javaPath, memoryMb}, the texts masked, unset values null.
std::pair<std::string, nlohmann::json> summarize_pack_overrides(const std::string& pack_key,
                                                                const storage::PackOverride& entry,
                                                                const Logger& logger);

// The document as pretty-printed JSON (two blanks, non-ASCII as it is, no final line
// break). Never fails.
std::string build_diagnostics_report(const ReportInputs& inputs, const Logger& logger, const ReportMachine& machine);

}  // namespace vexa::diagnostics
