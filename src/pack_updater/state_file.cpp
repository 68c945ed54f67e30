#include "pack_updater/state_file.h"

#include "fsutil/fsutil.h"

namespace vexa::pack {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// 1601-01-01 to 1970-01-01 in ticks and in seconds.
constexpr std::uint64_t kUnixEpochTicks = 116'444'736'000'000'000ull;
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;

}  // namespace

json::ReadResult<ManagedFileRecord> ManagedFileRecord::read_json(const json::Value& v) {
  json::Record r(v, "struct ManagedFileRecord");
  ManagedFileRecord m;
  r.required("sha256", m.sha256)
      .required("size", m.size)
      .required("mtimeMs", m.mtime_ms)
      .required("mode", m.mode)
      .optional("keptByUser", m.kept_by_user)
      .optional("targetSha256", m.target_sha256);
  return r.finish(std::move(m));
}

json::ReadResult<PackInstanceState> PackInstanceState::read_json(const json::Value& v) {
  json::Record r(v, "struct PackInstanceState");
  PackInstanceState s;
  r.required("schemaVersion", s.schema_version)
      .required("packId", s.pack_id)
      .required("version", s.version)
      .required("updatedAt", s.updated_at)
      .required("managed", s.managed);
  return r.finish(std::move(s));
}

Json to_json(const ManagedFileRecord& record) {
  Json j = Json::object();
  j["sha256"] = record.sha256;
  j["size"] = record.size;
  j["mtimeMs"] = record.mtime_ms;
  j["mode"] = catalog::file_mode_text(record.mode);
  if (record.kept_by_user) j["keptByUser"] = *record.kept_by_user;
  if (record.target_sha256) j["targetSha256"] = *record.target_sha256;
  return j;
}

Json to_json(const PackInstanceState& state) {
  Json j = Json::object();
  j["schemaVersion"] = state.schema_version;
  j["packId"] = state.pack_id;
  j["version"] = state.version;
  j["updatedAt"] = state.updated_at;
  Json managed = Json::object();
  for (const auto& [path, record] : state.managed) managed[path] = to_json(record);
  j["managed"] = std::move(managed);
  return j;
}

fs::path service_folder(const fs::path& instance) { return instance / ".vexalauncher"; }
fs::path pack_state_path(const fs::path& instance) { return service_folder(instance) / "state.json"; }
fs::path cached_manifest_path(const fs::path& instance) { return service_folder(instance) / "manifest.json"; }

std::optional<PackInstanceState> read_pack_state(const fs::path& instance) {
  auto text = fsutil::read_file_bounded(pack_state_path(instance), fsutil::kMaxDataFileBytes);
  if (!text) return std::nullopt;
  // Repeats inside skipped members do not matter; a record still refuses its own.
  auto state = json::read_text<PackInstanceState>(*text, json::RepeatedKeys::keep_last);
  if (!state || state->schema_version != 1) return std::nullopt;
  return std::move(*state);
}

std::optional<catalog::ManifestJson> read_cached_manifest(const fs::path& instance) {
  auto text = fsutil::read_file_bounded(cached_manifest_path(instance), catalog::kMaxManifestBytes);
  if (!text) return std::nullopt;
  auto manifest = catalog::parse_pack_manifest(*text);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

double file_mtime_ms(std::optional<std::uint64_t> file_time_ticks) {
  if (!file_time_ticks || *file_time_ticks < kUnixEpochTicks) return 0.0;
  const std::uint64_t d = *file_time_ticks - kUnixEpochTicks;
  const double seconds = static_cast<double>(d / kTicksPerSecond);
  const double fraction = static_cast<double>((d % kTicksPerSecond) * 100) / 1'000'000'000.0;
  return (seconds + fraction) * 1000.0;
}

double file_mtime_ms(const platform::FileStat& stat) {
  if (stat.mtime_sec < -kUnixEpochSeconds) return 0.0;
  const auto since_1601 = static_cast<std::uint64_t>(stat.mtime_sec + kUnixEpochSeconds);
  return file_mtime_ms(since_1601 * kTicksPerSecond + stat.mtime_nsec / 100);
}

}  // namespace vexa::pack
