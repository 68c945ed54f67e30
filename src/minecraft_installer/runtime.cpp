/*
 * Prepares the Minecraft version, the loader and the Java an instance needs, with a fast path
 * driven by the instance's runtime.json. fast_path reloads the recorded version, probes the
 * recorded or overriding Java and checks the files; any mismatch sends ensure_runtime down the
 * full path. That path runs: vanilla, Java for vanilla's major, the loader, a second Java when the
 * final version needs another major, then one completeness check with a repair pass. A new record
 * is written only after all of that succeeds.
 */
#include "minecraft_installer/runtime.h"

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "java_manager/java_selection.h"
#include "java_manager/runtime_install.h"
#include "log/logger.h"
#include "minecraft_installer/fabric.h"
#include "minecraft_installer/forge.h"
#include "minecraft_installer/vanilla.h"
#include "paths/paths.h"

namespace vexa::installer {

namespace fs = std::filesystem;
using catalog::LoaderKind;
using mc_version::ResolvedVersion;

namespace {

std::optional<std::uint32_t> manifest_major(const catalog::ManifestJson& manifest) {
  if (!manifest.java) return std::nullopt;
  return manifest.java->major;
}

std::optional<std::uint32_t> version_major(const ResolvedVersion& version) {
  if (!version.javaVersion) return std::nullopt;
  return version.javaVersion->majorVersion;
}

// The major is decided by java::required_java_major from the Minecraft version, the manifest's own
// Java major when present, and the version JSON's javaVersion when present.
std::uint32_t required_major(const catalog::ManifestJson& manifest, const ResolvedVersion& version) {
  return java::required_java_major(manifest.minecraft, manifest_major(manifest), version_major(version));
}

bool same_loader(const catalog::Loader& a, const catalog::Loader& b) {
  // For vanilla the version fields are ignored, so two vanilla loaders always match. Other kinds
  // must agree on both kind and version; e.g. two Fabric loaders with different versions do not
  // match.
  return a.kind == b.kind && (a.kind == LoaderKind::vanilla || a.version == b.version);
}

std::optional<RuntimeMarker> read_marker(const fs::path& instance_dir) {
  auto text = fsutil::read_file_if_present(runtime_marker_path(instance_dir), fsutil::kMaxStoreFileBytes);
  // A missing, unreadable or malformed record, including one lacking any key, gives none; this
  // only sends ensure_runtime down the full path.
  if (!text || !*text) return std::nullopt;
  auto marker = json::read_text<RuntimeMarker>(**text);
  if (!marker) return std::nullopt;
  return std::move(*marker);
}

java::RuntimeServices runtime_services(const InstallServices& s) {
  return java::RuntimeServices{.client = s.client, .logger = s.logger, .platform = s.platform, .clock = s.clock};
}

// The record still describes what this pack needs and all of it is in place.
std::optional<PreparedRuntime> fast_path(const fs::path& shared, const RuntimeMarker& marker,
                                         std::optional<java::JavaOverride> java_override,
                                         const catalog::ManifestJson& manifest, bool full_verify,
                                         const InstallServices& services) {
  // A record from another schema, Minecraft version or loader no longer describes this manifest,
  // so it is ignored.
  if (marker.schemaVersion != 1 || marker.minecraft != manifest.minecraft ||
      !same_loader(marker.loader, manifest.loader))
    return std::nullopt;
  auto version = mc_version::load_version(shared, marker.versionId, services.platform);
  if (!version) return std::nullopt;
  // An override whose path is blank or only white space counts as no override, so the Java
  // recorded in the marker is probed instead.
  const std::string_view chosen = java_override ? paths::trim_white_space(java_override->path) : std::string_view();
  auto java = java::probe_java(chosen.empty() ? fs::path(marker.javaPath) : fs::path(chosen), services.token);
  // The Java must still answer and report exactly the major that the manifest and the reloaded
  // version now require; one that no longer runs, or reports another major, fails here.
  if (!java || java->major_version != required_major(manifest, *version)) return std::nullopt;
  if (!verify_installed_version(shared, *version, full_verify, services.token)) return std::nullopt;
  return PreparedRuntime{std::move(*version), std::move(*java), shared, marker.versionId};
}

Result<std::string> install_loader(const fs::path& shared, const catalog::ManifestJson& manifest,
                                   const java::JavaInfoView& java, bool full_verify, const InstallServices& services) {
  // Each branch yields the id of the version to load. Vanilla's id is the Minecraft version
  // itself; the others come from their installers. Forge and NeoForge also get the Java path,
  // because their processors run on it.
  switch (manifest.loader.kind) {
    case LoaderKind::vanilla:
      return manifest.minecraft;
    case LoaderKind::fabric:
      return install_fabric(shared, manifest.minecraft, manifest.loader.version, full_verify, services);
    case LoaderKind::forge:
    case LoaderKind::neoforge:
      return install_forge(shared, manifest.minecraft, java.path, manifest.loader, full_verify, services);
  }
  return fail(ErrorCode::minecraft_install, "Внутренняя ошибка загрузчика", "Неизвестный загрузчик.");
}

// The final check, presence and sizes only; one repair pass when it finds gaps, and the
// check again: a repair that did not make the version whole is a failure.
Status complete_version(const fs::path& shared, const ResolvedVersion& version, const std::string& version_id,
                        const catalog::ManifestJson& manifest, const InstallServices& services) {
  if (verify_installed_version(shared, version, false, services.token)) return {};
  // Cancellation is checked before repairing, so that a check that failed because the token was
  // cancelled ends as cancellation instead of starting a repair.
  if (auto ok = services.token.check_cancelled(); !ok) return ok;
  services.logger.log_warn("minecraft", fmt::format("Повторная докачка недостающих файлов версии {}", version_id));
  // The repair reinstalls vanilla with full verification and passes the resolved version's
  // libraries to download_libraries; the loader's installer is not run again.
  if (auto vanilla = install_vanilla(shared, manifest.minecraft, true, services); !vanilla)
    return std::unexpected(vanilla.error());
  if (auto s = download_libraries(shared, version.libraries, {}, "Докачка библиотек", ProgressStage::loader, false,
                                  services);
      !s)
    return s;
  if (verify_installed_version(shared, version, false, services.token)) return {};
  if (auto ok = services.token.check_cancelled(); !ok) return ok;
  return fail(ErrorCode::minecraft_install, "Версия установлена не полностью",
              fmt::format("После повторной загрузки файлы версии {} всё ещё отсутствуют или повреждены.", version_id));
}

}  // namespace

json::ReadResult<RuntimeMarker> RuntimeMarker::read_json(const json::Value& v) {
  json::Record r(v, "struct RuntimeMarker");
  RuntimeMarker m;
  r.required("schemaVersion", m.schemaVersion).required("versionId", m.versionId).required("minecraft", m.minecraft);
  r.required("loader", m.loader).required("javaMajor", m.javaMajor).required("javaPath", m.javaPath);
  return r.finish(std::move(m));
}

nlohmann::ordered_json to_json(const RuntimeMarker& marker) {
  nlohmann::ordered_json j;
  j["schemaVersion"] = marker.schemaVersion;
  j["versionId"] = marker.versionId;
  j["minecraft"] = marker.minecraft;
  j["loader"] = catalog::to_json(marker.loader);
  j["javaMajor"] = marker.javaMajor;
  j["javaPath"] = marker.javaPath;
  return j;
}

fs::path runtime_marker_path(const fs::path& instance_dir) { return instance_dir / ".vexalauncher" / "runtime.json"; }

Result<PreparedRuntime> ensure_runtime(const fs::path& install_root, const fs::path& instance_dir,
                                       std::optional<java::JavaOverride> java_override,
                                       const catalog::ManifestJson& manifest, bool full_verify,
                                       const InstallServices& services) {
  if (auto ok = services.token.check_cancelled(); !ok) return std::unexpected(ok.error());
  const fs::path shared = install_root / "shared";
  // The shared folder and its versions, libraries and assets folders are made before either path
  // runs; any that cannot be made ends the call.
  for (const fs::path& dir : {shared, shared / "versions", shared / "libraries", shared / "assets"})
    if (auto made = fsutil::ensure_dir(dir); !made) return std::unexpected(made.error());

  if (auto marker = read_marker(instance_dir)) {
    if (auto ready = fast_path(shared, *marker, java_override, manifest, full_verify, services))
      return std::move(*ready);
  }

  auto vanilla = install_vanilla(shared, manifest.minecraft, full_verify, services);
  if (!vanilla) return std::unexpected(vanilla.error());
  const auto rs = runtime_services(services);
  // Java is first chosen for the vanilla version, because the loader installers need a Java path
  // before the loader's own version is known.
  auto java = java::ensure_java(install_root, required_major(manifest, *vanilla), java_override, rs, services.token,
                                services.progress);
  if (!java) return std::unexpected(java.error());
  auto version_id = install_loader(shared, manifest, *java, full_verify, services);
  if (!version_id) return std::unexpected(version_id.error());
  auto version = mc_version::load_version(shared, *version_id, services.platform);
  if (!version) return std::unexpected(version.error());
  const std::uint32_t final_major = required_major(manifest, *version);
  // The loader's version may need another major than vanilla did; e.g. vanilla asking for 17 and
  // the loader's version for 21 means a second ensure_java for 21, and that Java is the one
  // recorded and returned.
  if (final_major != java->major_version) {
    java = java::ensure_java(install_root, final_major, java_override, rs, services.token, services.progress);
    if (!java) return std::unexpected(java.error());
  }
  // The record is written only after this check passes, so a failed or cancelled run leaves any
  // older record in place, and fast_path still rejects it if it no longer matches.
  if (auto whole = complete_version(shared, *version, *version_id, manifest, services); !whole)
    return std::unexpected(whole.error());

  // A record that cannot be written only costs the next call its fast path.
  const RuntimeMarker marker{.schemaVersion = 1,
                             .versionId = *version_id,
                             .minecraft = manifest.minecraft,
                             .loader = manifest.loader,
                             .javaMajor = final_major,
                             .javaPath = java->path};
  if (auto kept = fsutil::write_json_atomic(runtime_marker_path(instance_dir), to_json(marker)); !kept)
    services.logger.log_debug("minecraft",
                              fmt::format("Не удалось сохранить запись о подготовленной версии {}: {}",
                                          runtime_marker_path(instance_dir).string(), kept.error().text()));
  return PreparedRuntime{std::move(*version), std::move(*java), shared, std::move(*version_id)};
}

}  // namespace vexa::installer
