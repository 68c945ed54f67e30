#include "diagnostics/report.h"

#include <algorithm>

#include "fsutil/fsutil.h"
#include "log/logger.h"

namespace vexa::diagnostics {

namespace {

using nlohmann::json;

constexpr std::string_view kProduct = "VexaLauncher";
constexpr std::string_view kNote =
    "Отчёт не содержит секретов, токенов и персональных данных (имя пользователя и домашний каталог скрыты).";
// The shell with its major version, its browser view and the language of this build.
constexpr std::string_view kRuntime = "GTK 3, WebKitGTK 4.1, C++23";

// nlohmann::json keeps its members in a std::map of std::string, which compares byte
// by byte: every object of the report is therefore written in byte order of its names.
class ReportWriter {
 public:
  explicit ReportWriter(const Logger& logger) : logger_(logger) {}

  // Every text the report takes from the player's files, the catalogue or the machine
  // goes through here, also those that support would like to see unchanged (the
  // catalogue address, repositories, pack names, warnings): a token in a catalogue
  // address or a home path in a warning must not travel with the report.
  std::string mask(std::string_view text) const { return logger_.redact_text(text); }

  json mask_or_null(const std::optional<std::string>& text) const { return text ? json(mask(*text)) : json(nullptr); }

  json settings(const storage::Settings& s) const {
    json repos = json::array();
    for (const auto& r : s.custom_repos)
      repos.push_back({{"branch", mask(r.branch)}, {"path", mask(r.path)}, {"repo", mask(r.repo)}});
    json overrides = json::object();
    for (const auto& [key, entry] : s.pack_overrides) {
      auto [masked_key, summary] = summarize_pack_overrides(key, entry, logger_);
      overrides[masked_key] = std::move(summary);
    }
    return {
        {"afterLaunch", storage::after_launch_text(s.after_launch)},
        {"autoCheckLauncherUpdates", s.auto_check_launcher_updates},
        {"autoJoinServer", s.auto_join_server},
        {"catalogUrl", mask(s.catalog_url)},
        {"customRepos", std::move(repos)},
        {"defaultMemoryMb", s.default_memory_mb ? json(*s.default_memory_mb) : json(nullptr)},
        {"extraJvmArgs", mask(s.extra_jvm_args)},
        {"fullVerifyOnLaunch", s.full_verify_on_launch},
        {"installDir", mask(s.install_dir)},
        {"javaPath", mask_or_null(s.java_path)},
        {"packOverrides", std::move(overrides)},
        {"resolution",
         {{"fullscreen", s.resolution.fullscreen}, {"height", s.resolution.height}, {"width", s.resolution.width}}},
        {"theme", storage::theme_text(s.theme)},
    };
  }

  json java(const java::JavaInfoView& info) const {
    return {{"majorVersion", info.major_version},
            {"managed", info.managed},
            {"path", mask(info.path)},
            {"version", mask(info.version)}};
  }

  json pack(const catalog::PackView& v) const {
    json loader = {{"type", catalog::loader_kind_text(v.loader.kind)}};
    if (v.loader.kind != catalog::LoaderKind::vanilla) loader["version"] = mask(v.loader.version);
    json last_error = nullptr;
    if (v.last_error) {
      // The hint is advice for the player, not a fact about the installation.
      last_error = {{"code", error_code_text(v.last_error->code)},
                    {"message", mask(v.last_error->message)},
                    {"title", mask(v.last_error->title)}};
    }
    json warnings = json::array();
    for (const auto& w : v.warnings) warnings.push_back(mask(w));
    return {
        {"conflictsCount", v.conflicts.size()},
        {"id", mask(v.id)},
        {"installedVersion", mask_or_null(v.installed_version)},
        {"key", mask(v.key)},
        {"lastError", std::move(last_error)},
        {"loader", std::move(loader)},
        {"minecraft", mask(v.minecraft)},
        {"name", mask(v.name)},
        {"remoteVersion", mask(v.version)},
        {"source", {{"branch", mask(v.source.branch)}, {"official", v.source.official}, {"repo", mask(v.source.repo)}}},
        {"status", catalog::pack_status_text(v.status)},
        {"warnings", std::move(warnings)},
    };
  }

  // The newest entries, oldest of them first, as the logger holds them: they were
  // masked when they were written.
  json logs() const {
    const auto entries = logger_.recent_log_entries();
    const std::size_t skip = entries.size() > kReportLogEntries ? entries.size() - kReportLogEntries : 0;
    json list = json::array();
    for (auto it = entries.begin() + static_cast<std::ptrdiff_t>(skip); it != entries.end(); ++it)
      list.push_back({{"level", it->level}, {"message", it->message}, {"scope", it->scope}, {"ts", it->ts}});
    return list;
  }

 private:
  const Logger& logger_;
};

}  // namespace

std::pair<std::string, json> summarize_pack_overrides(const std::string& pack_key, const storage::PackOverride& entry,
                                                      const Logger& logger) {
  auto masked = [&](const std::optional<std::string>& text) {
    return text ? json(logger.redact_text(*text)) : json(nullptr);
  };
  json summary = {{"extraJvmArgs", masked(entry.extra_jvm_args)},
                  {"javaPath", masked(entry.java_path)},
                  {"memoryMb", entry.memory_mb ? json(*entry.memory_mb) : json(nullptr)}};
  return {logger.redact_text(pack_key), std::move(summary)};
}

std::string build_diagnostics_report(const ReportInputs& inputs, const Logger& logger, const ReportMachine& machine) {
  const ReportWriter w(logger);
  json java = json::array();
  for (const auto& info : inputs.java) java.push_back(w.java(info));
  json packs = json::array();
  for (const auto& view : inputs.packs) packs.push_back(w.pack(view));

  const auto memory_mb = machine.total_memory_mb ? machine.total_memory_mb() : platform::total_memory_mb();
  json report = {
      {"environment",
       {{"arch", machine.platform->arch},
        {"launcherVersion", w.mask(inputs.version)},
        {"os", machine.platform->rule_os_name},
        {"runtime", kRuntime},
        {"totalMemoryMb", memory_mb}}},
      {"generatedAt", format_timestamp(machine.clock->wall_now(), true)},
      {"javaInstallations", std::move(java)},
      {"logs", w.logs()},
      {"note", kNote},
      {"packs", std::move(packs)},
      {"product", kProduct},
      {"profilesCount", inputs.profiles_count},
      {"settings", w.settings(inputs.settings)},
  };
  try {
    // The conversion keeps the byte order in which the map holds the members.
    return fsutil::to_pretty_json(nlohmann::ordered_json(report));
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

}  // namespace vexa::diagnostics
