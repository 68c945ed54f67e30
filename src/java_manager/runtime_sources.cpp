/*
 * Reads Mojang's runtime index and per-build file manifests and the Adoptium asset list into plain
 * records, each read_json pulling its keys through json::Record and ending with finish. It also
 * names where Java runtimes are looked for: Mojang components per major version, the Adoptium
 * query for a platform, and which archive addresses may be fetched.
 */
#include "java_manager/runtime_sources.h"

#include <algorithm>

#include <fmt/format.h>

#include "http/policy.h"
#include "http/url.h"

namespace vexa::java {

json::ReadResult<MojangRuntimeManifestRef> MojangRuntimeManifestRef::read_json(const json::Value& v) {
  json::Record r(v, "struct MojangRuntimeManifestRef");
  MojangRuntimeManifestRef out;
  r.required("url", out.url).required("sha1", out.sha1);
  return r.finish(std::move(out));
}

json::ReadResult<MojangRuntimeVersion> MojangRuntimeVersion::read_json(const json::Value& v) {
  json::Record r(v, "struct MojangRuntimeVersion");
  MojangRuntimeVersion out;
  r.required("name", out.name);
  return r.finish(std::move(out));
}

json::ReadResult<MojangRuntimeEntry> MojangRuntimeEntry::read_json(const json::Value& v) {
  json::Record r(v, "struct MojangRuntimeEntry");
  MojangRuntimeEntry out;
  r.required("manifest", out.manifest).required("version", out.version);
  return r.finish(std::move(out));
}

json::ReadResult<MojangRawDownload> MojangRawDownload::read_json(const json::Value& v) {
  json::Record r(v, "struct MojangRawDownload");
  MojangRawDownload out;
  r.required("sha1", out.sha1).required("size", out.size).required("url", out.url);
  return r.finish(std::move(out));
}

json::ReadResult<MojangRuntimeDownloads> MojangRuntimeDownloads::read_json(const json::Value& v) {
  json::Record r(v, "struct MojangRuntimeDownloads");
  MojangRuntimeDownloads out;
  r.optional("raw", out.raw);
  return r.finish(std::move(out));
}

json::ReadResult<MojangRuntimeFile> MojangRuntimeFile::read_json(const json::Value& v) {
  json::Record r(v, "struct MojangRuntimeFile");
  MojangRuntimeFile out;
  // Only type is required; executable is read through defaulted and downloads may be absent, so an
  // entry carrying neither of them still reads.
  r.required("type", out.type).defaulted("executable", out.executable).optional("downloads", out.downloads);
  return r.finish(std::move(out));
}

json::ReadResult<MojangFilesManifest> MojangFilesManifest::read_json(const json::Value& v) {
  json::Record r(v, "struct MojangFilesManifest");
  MojangFilesManifest out;
  r.required("files", out.files);
  return r.finish(std::move(out));
}

json::ReadResult<AdoptiumPackage> AdoptiumPackage::read_json(const json::Value& v) {
  json::Record r(v, "struct AdoptiumPackage");
  AdoptiumPackage out;
  // Every package key is optional, so a reply lacking link, checksum or size still reads; those
  // fields must be checked before use.
  r.optional("checksum", out.checksum).optional("link", out.link).optional("name", out.name).optional("size", out.size);
  return r.finish(std::move(out));
}

json::ReadResult<AdoptiumBinary> AdoptiumBinary::read_json(const json::Value& v) {
  json::Record r(v, "struct AdoptiumBinary");
  AdoptiumBinary out;
  r.optional("package", out.package);
  return r.finish(std::move(out));
}

json::ReadResult<AdoptiumAsset> AdoptiumAsset::read_json(const json::Value& v) {
  json::Record r(v, "struct AdoptiumAsset");
  AdoptiumAsset out;
  r.optional("binary", out.binary);
  return r.finish(std::move(out));
}

json::ReadResult<MojangRuntimeIndex> read_mojang_runtime_index(std::string_view text) {
  return json::read_text<MojangRuntimeIndex>(text);
}

json::ReadResult<MojangFilesManifest> read_mojang_files_manifest(std::string_view text) {
  return json::read_text<MojangFilesManifest>(text);
}

json::ReadResult<std::vector<AdoptiumAsset>> read_adoptium_assets(std::string_view text) {
  return json::read_text<std::vector<AdoptiumAsset>>(text);
}

// Tested from the top: 21 and any later major give delta alone, 17 gives three names tried in
// turn, and a major with no branch, such as 11 or 18, gives an empty list.
std::vector<std::string_view> mojang_runtime_components(std::uint32_t major) {
  if (major >= 21) return {"java-runtime-delta"};
  if (major == 17) return {"java-runtime-gamma", "java-runtime-gamma-snapshot", "java-runtime-beta"};
  if (major == 16) return {"java-runtime-alpha"};
  if (major == 8) return {"jre-legacy"};
  return {};
}

std::string adoptium_assets_url(const platform::Platform& platform, std::uint32_t major) {
  // Values go in unescaped: for major 21 with adoptium_arch x64 and adoptium_os linux the query is
  // .../latest/21/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse.
  return fmt::format("https://{}/v3/assets/latest/{}/hotspot?architecture={}&image_type=jre&os={}&vendor=eclipse",
                     kAdoptiumApiHost, major, platform.adoptium_arch, platform.adoptium_os);
}

bool is_allowed_java_url(std::string_view url) {
  if (http::is_allowed_download_url(url)) return true;
  // Otherwise the address must parse, use https, and have a host equal to one of
  // kJavaArchiveHosts; the match is exact, so a subdomain of github.com does not pass.
  auto parsed = http::Url::parse(url);
  if (!parsed || parsed->scheme() != "https") return false;
  return std::find(kJavaArchiveHosts.begin(), kJavaArchiveHosts.end(), parsed->host()) != kJavaArchiveHosts.end();
}

}  // namespace vexa::java
