#include <filesystem>
#include <string>
#include <vector>

#include "catalog_service/catalog_state.h"
#include "commands/commands.h"
#include "commands/dialogs.h"
#include "diagnostics/report.h"
#include "fsutil/fsutil.h"
#include "java_manager/discovery.h"
#include "storage/profiles.h"
#include "storage/settings.h"

namespace vexa::commands {

namespace {

std::vector<catalog::PackView> catalogue_views(catalog::SharedCatalog& catalog) {
  std::vector<catalog::PackView> views;
  auto state = catalog.lock();  // held only while the views are copied
  views.reserve(state->index.size());
  for (const auto& [key, entry] : state->index) views.push_back(entry.view);
  return views;
}

// The report is complete before the dialog opens, and nothing but its text is kept
// while the player chooses where it goes.
std::string report_text(const LauncherService& service) {
  diagnostics::ReportInputs inputs;
  inputs.version = service.version;
  inputs.settings = storage::load_settings(*service.settings);
  inputs.profiles_count = storage::load_profiles(*service.profiles).profiles.size();
  inputs.packs = catalogue_views(*service.catalog);
  inputs.java = java::find_java_installations(std::filesystem::path(inputs.settings.install_dir));
  diagnostics::ReportMachine machine;
  machine.total_memory_mb = [store = service.settings] { return store->total_memory_mb(); };
  return diagnostics::build_diagnostics_report(inputs, *service.logger, machine);
}

ResultDto export_diagnostics(const CommandCall& call) {
  const std::string text = report_text(call.state().service);
  DialogRequest request;
  request.kind = DialogRequest::Kind::save_file;
  request.title = "Сохранить отчёт диагностики";
  request.owner_label = call.window_label();
  request.file_name = std::string(diagnostics::kReportFileName);
  request.filters.push_back({"JSON", {"*.json"}});
  const DialogAnswer chosen = ask_dialog(call.app(), std::move(request));
  if (!chosen) return ResultDto::success(nullptr);
  // Written whole or not at all: a failed write leaves no half report, nor a damaged
  // older file of that name. What a killed export left beside it goes first.
  fsutil::sweep_stale_temp_files(*chosen);
  if (auto written = fsutil::write_file_atomic(*chosen, text); !written) return ResultDto::failure(written.error());
  return ResultDto::success(path_or_null(chosen));
}

}  // namespace

void register_diagnostics_commands(Dispatcher& d) {
  d.add("diagnostics_export",
        [](const CommandCall& c) -> Reply { return c.guarded([&] { return export_diagnostics(c); }); });
}

}  // namespace vexa::commands
