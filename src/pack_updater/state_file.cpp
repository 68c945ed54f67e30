#include "pack_updater/state_file.h"

#include <limits>

#include "catalog_service/local_meta.h"
#include "fsutil/fsutil.h"
#include "json/fast_reader.h"

namespace vexa::pack {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// 1601-01-01 to 1970-01-01 in ticks and in seconds.
constexpr std::uint64_t kUnixEpochTicks = 116'444'736'000'000'000ull;
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;

// Reads the form the launcher itself writes ("state.json" of thousands of records) in
// one pass, straight into the records. Anything else it meets (an unknown or repeated
// member, an array form, a value of another type) hands the document to the general
// strict reader, which decides it by the same rules; so does a syntax error.
class StateReader : public json::EventTypes {
 public:
  PackInstanceState state;
  bool complete = false;

  bool null() {
    if (level_ == 3 && (field_ == Field::kept || field_ == Field::target)) return take(field_);
    return unusual();
  }
  bool boolean(bool v) {
    if (level_ != 3 || field_ != Field::kept) return unusual();
    record_.kept_by_user = v;
    return take(Field::kept);
  }
  bool number_integer(number_integer_t v) {
    if (level_ != 3 || field_ != Field::mtime) return unusual();
    record_.mtime_ms = static_cast<double>(v);
    return take(Field::mtime);
  }
  bool number_unsigned(number_unsigned_t v) {
    if (level_ == 1 && field_ == Field::schema && v <= std::numeric_limits<std::uint32_t>::max()) {
      state.schema_version = static_cast<std::uint32_t>(v);
      return take(Field::schema);
    }
    if (level_ == 3 && field_ == Field::size) {
      record_.size = v;
      return take(Field::size);
    }
    if (level_ == 3 && field_ == Field::mtime) {
      record_.mtime_ms = static_cast<double>(v);
      return take(Field::mtime);
    }
    return unusual();
  }
  bool number_float(number_float_t v, const string_t& /*text*/) {
    if (level_ != 3 || field_ != Field::mtime) return unusual();
    record_.mtime_ms = v;
    return take(Field::mtime);
  }
  bool string(string_t& v) {
    if (level_ == 1) {
      if (field_ == Field::pack_id) state.pack_id = std::move(v);
      else if (field_ == Field::version) state.version = std::move(v);
      else if (field_ == Field::updated_at) state.updated_at = std::move(v);
      else return unusual();
      return take(field_);
    }
    if (level_ != 3) return unusual();
    if (field_ == Field::sha256) record_.sha256 = std::move(v);
    else if (field_ == Field::target) record_.target_sha256 = std::move(v);
    else if (field_ == Field::mode && v == "managed") record_.mode = FileMode::managed;
    else if (field_ == Field::mode && v == "initial") record_.mode = FileMode::initial;
    else return unusual();
    return take(field_);
  }
  bool binary(binary_t& /*v*/) { return unusual(); }

  bool start_object(std::size_t /*size*/) {
    if (level_ == 0) {
      level_ = 1;
      return true;
    }
    if (level_ == 1 && field_ == Field::managed) {
      level_ = 2;
      return true;
    }
    if (level_ == 2 && field_ == Field::path) {
      level_ = 3;
      seen_ = 0;
      record_ = ManagedFileRecord{};
      return true;
    }
    return unusual();
  }
  bool end_object() {
    if (level_ == 3) {
      const unsigned required = bit(Field::sha256) | bit(Field::size) | bit(Field::mtime) | bit(Field::mode);
      if ((seen_ & required) != required) return unusual();
      if (in_order_) state.managed.emplace_hint(state.managed.end(), std::move(path_), std::move(record_));
      else if (!state.managed.emplace(std::move(path_), std::move(record_)).second) return unusual();
      level_ = 2;
      seen_ = top_seen_;
      return true;
    }
    if (level_ == 2) {
      level_ = 1;
      return take(Field::managed);
    }
    const unsigned required =
        bit(Field::schema) | bit(Field::pack_id) | bit(Field::version) | bit(Field::updated_at) | bit(Field::managed);
    if (level_ != 1 || (seen_ & required) != required) return unusual();
    complete = true;
    return true;
  }
  bool start_array(std::size_t /*size*/) { return unusual(); }
  bool end_array() { return unusual(); }

  bool key(string_t& k) {
    if (level_ == 2) {
      path_ = std::move(k);
      // The launcher writes the records in path order: each then goes at the end.
      in_order_ = state.managed.empty() || state.managed.rbegin()->first < path_;
      if (!in_order_ && state.managed.contains(path_)) return unusual();
      top_seen_ = seen_;
      field_ = Field::path;
      return true;
    }
    Field f = Field::none;
    if (level_ == 1) {
      if (k == "schemaVersion") f = Field::schema;
      else if (k == "packId") f = Field::pack_id;
      else if (k == "version") f = Field::version;
      else if (k == "updatedAt") f = Field::updated_at;
      else if (k == "managed") f = Field::managed;
    } else if (level_ == 3) {
      if (k == "sha256") f = Field::sha256;
      else if (k == "size") f = Field::size;
      else if (k == "mtimeMs") f = Field::mtime;
      else if (k == "mode") f = Field::mode;
      else if (k == "keptByUser") f = Field::kept;
      else if (k == "targetSha256") f = Field::target;
    }
    if (f == Field::none || (seen_ & bit(f))) return unusual();
    field_ = f;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& /*e*/) {
    return unusual();
  }

 private:
  enum class Field : std::uint8_t {
    none,
    schema,
    pack_id,
    version,
    updated_at,
    managed,
    path,
    sha256,
    size,
    mtime,
    mode,
    kept,
    target
  };
  static constexpr unsigned bit(Field f) { return 1u << static_cast<unsigned>(f); }
  bool take(Field f) {
    seen_ |= bit(f);
    field_ = Field::none;
    return true;
  }
  bool unusual() {
    complete = false;
    return false;
  }

  int level_ = 0;  // 1 the state, 2 its "managed", 3 one record
  Field field_ = Field::none;
  unsigned seen_ = 0;
  unsigned top_seen_ = 0;
  std::string path_;
  bool in_order_ = false;  // path_ comes after every record read so far
  ManagedFileRecord record_;
};

std::optional<PackInstanceState> read_state_text(std::string_view text) {
  StateReader fast;
  if (json::read_events(text, fast) && fast.complete) return std::move(fast.state);
  // Repeats inside skipped members do not matter; a record still refuses its own.
  auto state = json::read_text<PackInstanceState>(text, json::RepeatedKeys::keep_last);
  if (!state) return std::nullopt;
  return std::move(*state);
}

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
  // The paths come from a map, so they are distinct: appended without the object's own
  // search for an equal key, which would make thousands of records quadratic.
  Json managed = Json::object();
  auto& members = static_cast<Json::object_t::Container&>(managed.get_ref<Json::object_t&>());
  members.reserve(state.managed.size());
  for (const auto& [path, record] : state.managed) members.emplace_back(path, to_json(record));
  j["managed"] = std::move(managed);
  return j;
}

fs::path pack_state_path(const fs::path& instance) { return catalog::service_dir(instance) / "state.json"; }
fs::path cached_manifest_path(const fs::path& instance) { return catalog::service_dir(instance) / "manifest.json"; }

std::optional<PackInstanceState> read_pack_state(const fs::path& instance) {
  auto text = fsutil::read_large_file_bounded(pack_state_path(instance), fsutil::kMaxDataFileBytes);
  if (!text) return std::nullopt;
  auto state = read_state_text(text->view());
  if (!state || state->schema_version != 1) return std::nullopt;
  return state;
}

// Written compact and read under twice the download cap: the copy spells out what the
// download may leave implicit (each file's mode, its required flag, a source object in
// place of a bare "url"), which adds at most half to the smallest file entry, while
// indentation alone made the copy of a pack near the cap larger than the cap.
Status write_cached_manifest(const fs::path& instance, const catalog::ManifestJson& manifest) {
  return fsutil::write_json_atomic(cached_manifest_path(instance), catalog::to_json(manifest),
                                   fsutil::FileAccess::shared, fsutil::JsonLayout::compact);
}

std::optional<catalog::ManifestJson> read_cached_manifest(const fs::path& instance) {
  static_assert(fsutil::kMaxDataFileBytes >= 2ull * catalog::kMaxManifestBytes);
  auto text = fsutil::read_large_file_bounded(cached_manifest_path(instance), fsutil::kMaxDataFileBytes);
  if (!text) return std::nullopt;
  auto manifest = catalog::parse_pack_manifest(text->view());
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
