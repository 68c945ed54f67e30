/*
 * Reads and writes the launcher's record of an installed pack and finds where it lives.
 * check_pack_key validates a pack key before instance_dir turns it into {install}/instances/{key},
 * and service_dir adds ".vexalauncher". In that folder, write_local_pack_meta and
 * read_local_pack_meta keep "pack.json", and read_installed_version peeks at the installer's
 * "state.json". Each reader here turns a missing, unreadable or malformed file into none, never an
 * error.
 */
#include "catalog_service/local_meta.h"

#include "fsutil/fsutil.h"
#include "paths/paths.h"

namespace vexa::catalog {

namespace {

using Json = nlohmann::ordered_json;

// The one member of "state.json" the catalogue looks at.
struct StateVersionPeek {
  std::optional<std::string> version;

  static json::ReadResult<StateVersionPeek> read_json(const json::Value& v) {
    json::Record r(v, "struct StateVersionPeek");
    StateVersionPeek p;
    r.optional("version", p.version);
    return r.finish(std::move(p));
  }
};

// None both when the read fails and when the file is absent; the size cap is the one shared by the
// data files.
std::optional<std::string> read_whole(const std::filesystem::path& file) {
  auto text = fsutil::read_file_if_present(file, fsutil::kMaxDataFileBytes);
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

}  // namespace

json::ReadResult<LocalPackMeta> LocalPackMeta::read_json(const json::Value& v) {
  json::Record r(v, "struct LocalPackMeta");
  LocalPackMeta m;
  // Only the cover may be missing, so a record without one still reads; the other four keys must
  // all be present.
  r.required("schemaVersion", m.schema_version)
      .required("packKey", m.pack_key)
      .required("sourceRef", m.source_ref)
      .required("packInfo", m.pack_info)
      .optional("coverDataUrl", m.cover_data_url);
  return r.finish(std::move(m));
}

Json to_json(const LocalPackMeta& meta) {
  Json j = Json::object();
  j["schemaVersion"] = meta.schema_version;
  j["packKey"] = meta.pack_key;
  j["sourceRef"] = to_json(meta.source_ref);
  j["packInfo"] = to_json(meta.pack_info);
  j["coverDataUrl"] = or_null(meta.cover_data_url);
  return j;
}

Status check_pack_key(std::string_view pack_key) {
  // The slash test refuses a key such as "a/b" even where the path rules would let it through, so
  // an accepted key names a single folder level below "instances".
  if (paths::check_relative_path(pack_key) || pack_key.find('/') != std::string_view::npos)
    return fail(ErrorCode::manifest_invalid, "Некорректный идентификатор сборки", std::string(pack_key));
  return {};
}

Result<std::filesystem::path> instance_dir(const std::filesystem::path& install_dir, std::string_view pack_key) {
  if (auto ok = check_pack_key(pack_key); !ok) return std::unexpected(std::move(ok.error()));
  return install_dir / "instances" / std::filesystem::path(pack_key);
}

std::filesystem::path service_dir(const std::filesystem::path& instance) { return instance / ".vexalauncher"; }

Status write_local_pack_meta(const std::filesystem::path& instance, const LocalPackMeta& meta) {
  const auto dir = service_dir(instance);
  const auto file = dir / "pack.json";
  // The check runs before the folder is made, so ensure_dir is never reached when a link in the
  // way leads out of the instance.
  if (auto inside = fsutil::ensure_inside_root(instance, file); !inside) return inside;
  if (auto made = fsutil::ensure_dir(dir); !made) return made;
  return fsutil::write_json_atomic(file, to_json(meta));
}

std::optional<LocalPackMeta> read_local_pack_meta(const std::filesystem::path& instance) {
  auto text = read_whole(service_dir(instance) / "pack.json");
  if (!text) return std::nullopt;
  auto meta = json::read_text<LocalPackMeta>(*text);
  if (!meta) return std::nullopt;
  return std::move(*meta);
}

std::optional<std::string> read_installed_version(const std::filesystem::path& install_dir, std::string_view pack_key) {
  auto instance = instance_dir(install_dir, pack_key);
  if (!instance) return std::nullopt;
  auto text = read_whole(service_dir(*instance) / "state.json");
  if (!text) return std::nullopt;
  // The state file belongs to the installer: only a repeat of "version" itself matters.
  auto peek = json::read_text<StateVersionPeek>(*text, json::RepeatedKeys::keep_last);
  // An empty version counts as none, like a missing one, so a caller never gets a blank installed
  // version.
  if (!peek || !peek->version || peek->version->empty()) return std::nullopt;
  return std::move(peek->version);
}

}  // namespace vexa::catalog
