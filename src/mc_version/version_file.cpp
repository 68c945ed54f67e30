/*
 * Readers for each record of a version file. Each one passes a lambda to read_record with
 * Shape::object, so a record written as an array is refused. The lambda names every field with
 * required, optional or defaulted, and read_record keeps the first failure.
 * RawVersionJson::read_json covers the whole file, with the nested records held in its fields, and
 * read_version_json is the entry point from text.
 */
#include "mc_version/version_file.h"

#include "mc_version/record.h"

namespace vexa::mc_version {

using detail::read_record;
using detail::Shape;

json::ReadResult<DownloadArtifact> DownloadArtifact::read_json(const json::Value& v) {
  return read_record<DownloadArtifact>(
      v, "struct DownloadArtifact", Shape::object, [](json::Record& r, DownloadArtifact& a) {
        // Every field may be absent, so even {} reads as a download artifact.
        r.defaulted("path", a.path).defaulted("sha1", a.sha1).defaulted("size", a.size);
        r.defaulted("url", a.url);
      });
}

json::ReadResult<LibraryRuleOs> LibraryRuleOs::read_json(const json::Value& v) {
  return read_record<LibraryRuleOs>(v, "struct LibraryRuleOs", Shape::object, [](json::Record& r, LibraryRuleOs& os) {
    // Each part of an os condition may be left out, and os_holds tests only the parts that are
    // present.
    r.optional("name", os.name).optional("version", os.version).optional("arch", os.arch);
  });
}

json::ReadResult<LibraryRule> LibraryRule::read_json(const json::Value& v) {
  return read_record<LibraryRule>(v, "struct LibraryRule", Shape::object, [](json::Record& r, LibraryRule& rule) {
    // "action" is required; the os and features conditions are optional.
    r.required("action", rule.action).optional("os", rule.os).optional("features", rule.features);
  });
}

json::ReadResult<RawExtract> RawExtract::read_json(const json::Value& v) {
  return read_record<RawExtract>(v, "struct RawExtract", Shape::object,
                                 [](json::Record& r, RawExtract& x) { r.optional("exclude", x.exclude); });
}

json::ReadResult<RawLibraryDownloads> RawLibraryDownloads::read_json(const json::Value& v) {
  return read_record<RawLibraryDownloads>(v, "struct RawLibraryDownloads", Shape::object,
                                          [](json::Record& r, RawLibraryDownloads& d) {
                                            // Both parts may be absent; a library then carries
                                            // only its name and whatever else it gives.
                                            r.optional("artifact", d.artifact).optional("classifiers", d.classifiers);
                                          });
}

json::ReadResult<RawLibrary> RawLibrary::read_json(const json::Value& v) {
  return read_record<RawLibrary>(v, "struct RawLibrary", Shape::object, [](json::Record& r, RawLibrary& lib) {
    // Only "name" is required. The library's own url, checksums, extract, sha1 and size are all
    // optional.
    r.required("name", lib.name).optional("downloads", lib.downloads);
    r.optional("natives", lib.natives).optional("rules", lib.rules).optional("url", lib.url);
    r.optional("checksums", lib.checksums).optional("extract", lib.extract);
    r.optional("sha1", lib.sha1).optional("size", lib.size);
  });
}

json::ReadResult<RawArguments> RawArguments::read_json(const json::Value& v) {
  return read_record<RawArguments>(v, "struct RawArguments", Shape::object, [](json::Record& r, RawArguments& a) {
    // Either list may be absent. This matters to Merger, which replaces both lists when "replace"
    // is true.
    r.defaulted("game", a.game).defaulted("jvm", a.jvm);
  });
}

json::ReadResult<AssetIndexRef> AssetIndexRef::read_json(const json::Value& v) {
  return read_record<AssetIndexRef>(v, "struct AssetIndexRef", Shape::object, [](json::Record& r, AssetIndexRef& a) {
    // All parts of an asset index reference except totalSize must be present.
    r.required("id", a.id).required("sha1", a.sha1).required("size", a.size);
    r.required("url", a.url).optional("totalSize", a.totalSize);
  });
}

json::ReadResult<LoggingClientFile> LoggingClientFile::read_json(const json::Value& v) {
  return read_record<LoggingClientFile>(v, "struct LoggingClientFile", Shape::object,
                                        [](json::Record& r, LoggingClientFile& f) {
                                          // A logging file needs an id and a url, while its digest
                                          // and size may be left out.
                                          r.required("id", f.id).defaulted("sha1", f.sha1).defaulted("size", f.size);
                                          r.required("url", f.url);
                                        });
}

json::ReadResult<LoggingClient> LoggingClient::read_json(const json::Value& v) {
  return read_record<LoggingClient>(v, "struct LoggingClient", Shape::object, [](json::Record& r, LoggingClient& c) {
    // Both the argument and the file are required, so a client entry without either fails the
    // read.
    r.required("argument", c.argument).required("file", c.file);
  });
}

json::ReadResult<LoggingSection> LoggingSection::read_json(const json::Value& v) {
  // The section may lack a client entry; Merger then ignores the whole section.
  return read_record<LoggingSection>(v, "struct LoggingSection", Shape::object,
                                     [](json::Record& r, LoggingSection& s) { r.optional("client", s.client); });
}

json::ReadResult<JavaVersionRef> JavaVersionRef::read_json(const json::Value& v) {
  return read_record<JavaVersionRef>(v, "struct JavaVersionRef", Shape::object, [](json::Record& r, JavaVersionRef& j) {
    // Only the major version is read from a Java version record.
    r.required("majorVersion", j.majorVersion);
  });
}

json::ReadResult<RawVersionJson> RawVersionJson::read_json(const json::Value& v) {
  return read_record<RawVersionJson>(v, "struct RawVersionJson", Shape::object, [](json::Record& r, RawVersionJson& f) {
    // The id is required in every file of a chain. inheritsFrom is what read_chain follows to the
    // parent.
    r.required("id", f.id).optional("inheritsFrom", f.inheritsFrom);
    r.optional("clientVersion", f.clientVersion).optional("mainClass", f.mainClass);
    r.optional("minecraftArguments", f.minecraftArguments).optional("arguments", f.arguments);
    // Either list may be absent, so a file without libraries or downloads still reads.
    r.defaulted("libraries", f.libraries).defaulted("downloads", f.downloads);
    r.optional("assetIndex", f.assetIndex).optional("assets", f.assets).optional("type", f.type);
    r.optional("logging", f.logging).optional("javaVersion", f.javaVersion);
    // An absent "replace" counts as false in Merger, which appends the argument lists.
    r.optional("replace", f.replace);
  });
}

json::ReadResult<RawVersionJson> read_version_json(std::string_view text) {
  return read_version_format<RawVersionJson>(text);
}

}  // namespace vexa::mc_version
