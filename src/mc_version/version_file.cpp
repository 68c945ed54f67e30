#include "mc_version/version_file.h"

namespace vexa::mc_version {

namespace {

// Version files give their records as objects only; the array form other formats
// allow is refused here.
std::optional<json::ReadError> not_an_object(const json::Value& v, std::string_view name) {
  if (v.is_object()) return std::nullopt;
  return json::invalid_type(v, name);
}

}  // namespace

json::ReadResult<DownloadArtifact> DownloadArtifact::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct DownloadArtifact";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  DownloadArtifact a;
  r.defaulted("path", a.path).defaulted("sha1", a.sha1).defaulted("size", a.size);
  r.defaulted("url", a.url);
  return r.finish(std::move(a));
}

json::ReadResult<LibraryRuleOs> LibraryRuleOs::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct LibraryRuleOs";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  LibraryRuleOs os;
  r.optional("name", os.name).optional("version", os.version).optional("arch", os.arch);
  return r.finish(std::move(os));
}

json::ReadResult<LibraryRule> LibraryRule::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct LibraryRule";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  LibraryRule rule;
  r.required("action", rule.action).optional("os", rule.os).optional("features", rule.features);
  return r.finish(std::move(rule));
}

json::ReadResult<RawExtract> RawExtract::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct RawExtract";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  RawExtract x;
  r.optional("exclude", x.exclude);
  return r.finish(std::move(x));
}

json::ReadResult<RawLibraryDownloads> RawLibraryDownloads::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct RawLibraryDownloads";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  RawLibraryDownloads d;
  r.optional("artifact", d.artifact).optional("classifiers", d.classifiers);
  return r.finish(std::move(d));
}

json::ReadResult<RawLibrary> RawLibrary::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct RawLibrary";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  RawLibrary lib;
  r.required("name", lib.name).optional("downloads", lib.downloads);
  r.optional("natives", lib.natives).optional("rules", lib.rules).optional("url", lib.url);
  r.optional("checksums", lib.checksums).optional("extract", lib.extract);
  return r.finish(std::move(lib));
}

json::ReadResult<RawArguments> RawArguments::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct RawArguments";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  RawArguments a;
  r.defaulted("game", a.game).defaulted("jvm", a.jvm);
  return r.finish(std::move(a));
}

json::ReadResult<AssetIndexRef> AssetIndexRef::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct AssetIndexRef";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  AssetIndexRef a;
  r.required("id", a.id).required("sha1", a.sha1).required("size", a.size);
  r.required("url", a.url).optional("totalSize", a.totalSize);
  return r.finish(std::move(a));
}

json::ReadResult<LoggingClientFile> LoggingClientFile::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct LoggingClientFile";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  LoggingClientFile f;
  r.required("id", f.id).defaulted("sha1", f.sha1).defaulted("size", f.size);
  r.required("url", f.url);
  return r.finish(std::move(f));
}

json::ReadResult<LoggingClient> LoggingClient::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct LoggingClient";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  LoggingClient c;
  r.required("argument", c.argument).required("file", c.file);
  return r.finish(std::move(c));
}

json::ReadResult<LoggingSection> LoggingSection::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct LoggingSection";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  LoggingSection s;
  r.optional("client", s.client);
  return r.finish(std::move(s));
}

json::ReadResult<JavaVersionRef> JavaVersionRef::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct JavaVersionRef";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  JavaVersionRef j;
  r.required("majorVersion", j.majorVersion);
  return r.finish(std::move(j));
}

json::ReadResult<RawVersionJson> RawVersionJson::read_json(const json::Value& v) {
  constexpr std::string_view kName = "struct RawVersionJson";
  if (auto e = not_an_object(v, kName)) return std::unexpected(*e);
  json::Record r(v, kName);
  RawVersionJson f;
  r.required("id", f.id).optional("inheritsFrom", f.inheritsFrom);
  r.optional("clientVersion", f.clientVersion).optional("mainClass", f.mainClass);
  r.optional("minecraftArguments", f.minecraftArguments).optional("arguments", f.arguments);
  r.defaulted("libraries", f.libraries).defaulted("downloads", f.downloads);
  r.optional("assetIndex", f.assetIndex).optional("assets", f.assets).optional("type", f.type);
  r.optional("logging", f.logging).optional("javaVersion", f.javaVersion);
  r.optional("replace", f.replace);
  return r.finish(std::move(f));
}

json::ReadResult<RawVersionJson> read_version_json(std::string_view text) {
  return read_version_format<RawVersionJson>(text);
}

}  // namespace vexa::mc_version
