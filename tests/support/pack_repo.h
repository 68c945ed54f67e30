#pragma once
// Packs as their authors publish them: a manifest built file by file with the bytes of
// each file kept beside it, and a GitHub repository whose "ForLauncher/pack.json" names
// the manifest of its current version, all served by the fake network. Header-only:
// users link the catalogue library for the manifest's JSON form.
#include <algorithm>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "catalog_service/catalog_fixture.h"
#include "catalog_service/manifest.h"
#include "support/fake_network.h"
#include "support/files.h"

namespace vexa::test {

inline const std::string kFilesUrl = "https://github.com/o/p/releases/download/v/";

// A manifest and the bytes of its files (by path) and archives (by id).
struct PackBuilder {
  catalog::ManifestJson manifest;
  std::map<std::string, std::string> contents;

  explicit PackBuilder(std::string version = "2.0") {
    manifest.pack_id = "pack";
    manifest.version = std::move(version);
    manifest.minecraft = "1.20.1";
  }

  PackBuilder& url_file(const std::string& path, std::string content,
                        catalog::FileMode mode = catalog::FileMode::managed, bool required = true) {
    catalog::ManifestFile f{path, content.size(), sha256_hex(content),
                            mode, required,       catalog::UrlSource{kFilesUrl + path}};
    contents[path] = std::move(content);
    manifest.files.push_back(std::move(f));
    return *this;
  }

  PackBuilder& archive_file(const std::string& path, std::string content, const std::string& archive,
                            const std::string& entry) {
    catalog::ManifestFile f{path,
                            content.size(),
                            sha256_hex(content),
                            catalog::FileMode::managed,
                            true,
                            catalog::ArchiveSource{archive, entry}};
    contents[path] = std::move(content);
    manifest.files.push_back(std::move(f));
    return *this;
  }

  PackBuilder& archive(const std::string& id, const std::string& bytes) {
    manifest.archives.push_back(catalog::ManifestArchive{id, kFilesUrl + id + ".zip", bytes.size(), sha256_hex(bytes)});
    contents["archive:" + id] = bytes;
    return *this;
  }

  // Every URL file and archive at its address.
  void serve(FakeNetwork& net) const {
    for (const auto& f : manifest.files)
      if (std::holds_alternative<catalog::UrlSource>(f.source)) net.serve(kFilesUrl + f.path, contents.at(f.path));
    for (const auto& a : manifest.archives) net.serve(a.url, contents.at("archive:" + a.id));
  }

  const catalog::ManifestFile& file(const std::string& path) const {
    return *std::find_if(manifest.files.begin(), manifest.files.end(), [&](auto& f) { return f.path == path; });
  }
};

// The repository "o/p" (branch "main") of the pack "pack", a vanilla 1.20.1 pack.
struct PackRepo {
  static constexpr const char* kRepo = "o/p";
  static constexpr const char* kPackId = "pack";
  // The key the catalogue gives the pack, and where its description lies.
  static constexpr const char* kKey = "o_p__pack";
  static constexpr const char* kDescriptionUrl = "https://raw.githubusercontent.com/o/p/main/ForLauncher/pack.json";

  static std::string manifest_url(const std::string& version) {
    return "https://github.com/o/p/releases/download/" + version + "/manifest.json";
  }

  static std::string pack_json(const std::string& version, const catalog::Loader& loader = {}) {
    auto info = catalog::test::pack_info(kPackId, version);
    info.name = "Сборка";
    info.summary = "Кратко";
    info.loader = loader;
    info.manifest_url = manifest_url(version);
    return catalog::test::pack_json(info);
  }

  // Makes the builder's version the current one: description, manifest and files.
  static void publish(FakeNetwork& net, const PackBuilder& pack) {
    pack.serve(net);
    net.serve(manifest_url(pack.manifest.version), catalog::to_json(pack.manifest).dump());
    net.serve(kDescriptionUrl, pack_json(pack.manifest.version, pack.manifest.loader));
  }
};

}  // namespace vexa::test
