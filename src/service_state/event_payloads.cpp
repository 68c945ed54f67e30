/*
 * Writes each event payload as ordered JSON with camelCase keys in a fixed order. The stage's text
 * comes from a table indexed by the enum, and the pack status, conflicts and errors come from the
 * catalogue's writers.
 */
#include "service_state/event_payloads.h"

#include <array>

namespace vexa {

namespace {

// Entries follow ProgressStage's order, since the enum's value is the index.
constexpr std::array<std::string_view, 9> kStageTexts = {"check", "verify",    "download", "extract", "apply",
                                                         "java",  "minecraft", "loader",   "launch"};

}  // namespace

// Expects one of the nine stages; the value indexes kStageTexts directly.
std::string_view progress_stage_text(ProgressStage stage) { return kStageTexts[static_cast<std::size_t>(stage)]; }

nlohmann::ordered_json to_json(const ProgressEvent& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["packKey"] = e.pack_key;
  j["operation"] = e.operation;
  j["stage"] = progress_stage_text(e.stage);
  j["label"] = e.label;
  j["bytesDone"] = e.bytes_done;
  j["bytesTotal"] = e.bytes_total;
  j["filesDone"] = e.files_done;
  j["filesTotal"] = e.files_total;
  j["speed"] = e.speed;
  j["cancellable"] = e.cancellable;
  return j;
}

nlohmann::ordered_json to_json(const PackStateEvent& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["packKey"] = e.pack_key;
  j["status"] = catalog::to_json(e.status);
  // A missing installed version is written as null, so the member is always present.
  j["installedVersion"] = e.installed_version ? nlohmann::ordered_json(*e.installed_version) : nullptr;
  j["lastError"] = catalog::to_json(e.last_error);
  j["conflicts"] = catalog::to_json(e.conflicts);
  j["warnings"] = e.warnings;
  return j;
}

nlohmann::ordered_json to_json(const GameEvent& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["packKey"] = e.pack_key;
  j["state"] = e.state;
  // The members after state are written only when set; unset ones are left out rather than written
  // as null.
  if (e.exit_code) j["exitCode"] = *e.exit_code;
  if (e.crash_report) j["crashReport"] = *e.crash_report;
  if (e.crash_report_path) j["crashReportPath"] = *e.crash_report_path;
  if (e.start_error) j["startError"] = catalog::to_json(e.start_error);
  return j;
}

}  // namespace vexa
