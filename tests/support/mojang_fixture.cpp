/*
 * Publishes fake vanilla versions, Maven artifacts and a Fabric profile on the fake network, with
 * checksums, sizes and URLs that agree with the bytes served. MojangFixture::add builds one
 * version's JSON together with every file that JSON names and serves them. It then records the
 * version and rebuilds the version manifest through serve_manifest, so each added version stays
 * listed. seed_ rises with each generated file, which gives successive files their own URLs and
 * bytes.
 */
#include "support/mojang_fixture.h"

#include <fmt/format.h>

#include "mc_version/maven.h"
#include "support/files.h"

namespace vexa::test {

namespace {

// with_path drops the leading "libraries/" from the relative path, so "libraries/com/x/1/x-1.jar"
// gives "com/x/1/x-1.jar", the form that library entries carry.
nlohmann::ordered_json artifact_json(const PublishedFile& file, bool with_path = false) {
  nlohmann::ordered_json j;
  if (with_path) {
    j["path"] = file.relative.substr(std::string("libraries/").size());
  }
  j["sha1"] = sha1_hex(file.body);
  j["size"] = file.body.size();
  j["url"] = file.url;
  return j;
}

}  // namespace

MavenArtifact make_artifact(const std::string& name, std::string body) {
  return MavenArtifact{name, mc_version::maven_path(name).path, std::move(body)};
}

void publish_artifact(FakeNetwork& net, const std::string& repository, const MavenArtifact& artifact, bool with_sha1) {
  const std::string url = repository + "/" + artifact.path;
  net.serve(url, artifact.body);
  // The .sha1 file holds the body's SHA-1 as hex text and nothing else.
  if (with_sha1) net.serve(url + ".sha1", sha1_hex(artifact.body));
}

VanillaVersion MojangFixture::add(const VanillaSpec& spec) {
  VanillaVersion v;
  v.id = spec.id;
  nlohmann::ordered_json& j = v.version_json;
  j["id"] = spec.id;
  j["type"] = "release";
  j["mainClass"] = spec.main_class;
  j["arguments"] = spec.arguments ? *spec.arguments
                                  : nlohmann::ordered_json{
                                        {"game", {"--username", "${auth_player_name}", "--version", "${version_name}"}},
                                        {"jvm", {"-cp", "${classpath}"}}};
  j["javaVersion"] = {{"component", "java-runtime-gamma"}, {"majorVersion", spec.java_major}};

  if (spec.client) {
    // seed_ appears in the URL and sets the size and the bytes: with seed_ at 3 the jar is 4099
    // bytes from seed 93, unless the spec supplies its own bytes.
    PublishedFile jar{fmt::format("https://piston-data.mojang.com/v1/objects/{}/client.jar", seed_),
                      fmt::format("versions/{0}/{0}.jar", spec.id),
                      spec.client_jar.value_or(random_bytes(4096 + seed_, seed_ * 31))};
    ++seed_;
    j["downloads"]["client"] = artifact_json(jar);
    v.files.push_back(jar);
  }

  nlohmann::ordered_json libraries = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < spec.libraries; ++i) {
    // Names carry the index and the version id, so libraries of different versions never collide:
    // index 2 of "1.20.1" is "com.mojang:lib2-1.20.1:1.2".
    const std::string name = fmt::format("com.mojang:lib{}-{}:1.{}", i, spec.id, i);
    const std::string path = mc_version::maven_path(name).path;
    PublishedFile lib{"https://libraries.minecraft.net/" + path, "libraries/" + path,
                      random_bytes(1000 + i * 37, seed_++)};
    libraries.push_back({{"name", name}, {"downloads", {{"artifact", artifact_json(lib, true)}}}});
    v.files.push_back(lib);
  }
  // A library for another system only: never fetched here.
  libraries.push_back({{"name", "com.mojang:other-os:1.0"},
                       {"downloads",
                        {{"artifact",
                          {{"path", "com/mojang/other-os/1.0/other-os-1.0.jar"},
                           {"sha1", std::string(40, '0')},
                           {"size", 1},
                           {"url", "https://libraries.minecraft.net/com/mojang/other-os/1.0/other-os-1.0.jar"}}}}},
                       {"rules", {{{"action", "allow"}, {"os", {{"name", "no-such-os"}}}}}}});
  if (spec.natives_jar) {
    // The natives jar is listed only under the "natives" classifier for linux and windows, with no
    // plain artifact.
    const std::string path = fmt::format("org/lwjgl/lwjgl-natives/{0}/lwjgl-natives-{0}-natives.jar", spec.id);
    PublishedFile natives{"https://libraries.minecraft.net/" + path, "libraries/" + path, *spec.natives_jar};
    const auto entry = artifact_json(natives, true);
    libraries.push_back({{"name", "org.lwjgl:lwjgl-natives:" + spec.id},
                         {"natives", {{"linux", "natives"}, {"windows", "natives"}}},
                         {"downloads", {{"classifiers", {{"natives", entry}}}}}});
    v.files.push_back(natives);
  }
  j["libraries"] = libraries;

  if (spec.logging) {
    PublishedFile config{fmt::format("https://piston-data.mojang.com/v1/objects/{}/client-1.12.xml", seed_),
                         "assets/log_configs/client-1.12.xml", "<Configuration/>\n"};
    ++seed_;
    j["logging"]["client"] = {{"argument", "-Dlog4j.configurationFile=${path}"},
                              {"file",
                               {{"id", "client-1.12.xml"},
                                {"sha1", sha1_hex(config.body)},
                                {"size", config.body.size()},
                                {"url", config.url}}},
                              {"type", "log4j2-xml"}};
    v.files.push_back(config);
  }

  nlohmann::ordered_json objects = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < spec.assets; ++i) {
    // With asset_seed set, object i always gets the bytes of seed asset_seed + i, so two versions
    // that share an asset_seed share objects and hashes; otherwise each object takes a fresh seed
    // from seed_ and is unique.
    const std::string body = random_bytes(spec.asset_size, spec.asset_seed ? spec.asset_seed + i : 1'000'000 + seed_++);
    const std::string hash = sha1_hex(body);
    objects[fmt::format("minecraft/sounds/s{}.ogg", i)] = {{"hash", hash}, {"size", body.size()}};
    // Objects are stored under the first two hex digits of their SHA-1.
    const std::string prefix = hash.substr(0, 2);
    v.files.push_back({fmt::format("https://resources.download.minecraft.net/{}/{}", prefix, hash),
                       fmt::format("assets/objects/{}/{}", prefix, hash), body});
    ++v.object_count;
  }
  // Extra objects go into the index only: they override generated entries of the same name and are
  // neither served nor counted in totalSize or object_count.
  for (const auto& [name, value] : spec.extra_objects.items()) objects[name] = value;
  // The index id is the version id up to its last dot: "1.20.1" gives "1.20", and an id without a
  // dot is used whole.
  v.asset_index_id = spec.id.substr(0, spec.id.rfind('.') == std::string::npos ? spec.id.size() : spec.id.rfind('.'));
  const std::string index_body = nlohmann::ordered_json{{"objects", objects}}.dump();
  const std::string index_sha1 = sha1_hex(index_body);
  // The index URL embeds the SHA-1 of its body, so different asset sets never share an address.
  PublishedFile index{
      fmt::format("https://piston-meta.mojang.com/v1/packages/{}/{}.json", index_sha1, v.asset_index_id),
      fmt::format("assets/indexes/{}.json", v.asset_index_id), index_body};
  j["assetIndex"] = {{"id", v.asset_index_id},
                     {"sha1", index_sha1},
                     {"size", index_body.size()},
                     {"totalSize", spec.assets * spec.asset_size},
                     {"url", index.url}};
  j["assets"] = v.asset_index_id;
  v.files.push_back(index);

  for (const auto& file : v.files) net_.serve(file.url, file.body);
  // The version's SHA-1 is taken over this exact two-space-indented text, which is also the text
  // served, so the manifest's checksum matches the bytes a client downloads.
  const std::string version_body = j.dump(2);
  const std::string version_sha1 = sha1_hex(version_body);
  v.version_url = fmt::format("https://piston-meta.mojang.com/v1/packages/{}/{}.json", version_sha1, spec.id);
  net_.serve(v.version_url, version_body);
  // listed_ and listed_sha1_ grow together and stay aligned by index; adding the same id twice
  // lists it twice.
  listed_.emplace_back(spec.id, v.version_url);
  listed_sha1_.push_back(version_sha1);
  // Each add serves the manifest anew, listing every version added so far.
  serve_manifest();
  return v;
}

void MojangFixture::serve_manifest() {
  nlohmann::ordered_json versions = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < listed_.size(); ++i) {
    versions.push_back({{"id", listed_[i].first},
                        {"type", "release"},
                        {"url", listed_[i].second},
                        {"time", "2023-06-12T13:25:51+00:00"},
                        {"sha1", listed_sha1_[i]}});
  }
  // The latest release is the version added last; with none added it is empty.
  net_.serve(kManifestUrl,
             nlohmann::ordered_json{{"latest", {{"release", listed_.empty() ? "" : listed_.back().first}}},
                                    {"versions", versions}}
                 .dump());
}

std::string fabric_profile_url(const std::string& mc, const std::string& loader) {
  return fmt::format("https://meta.fabricmc.net/v2/versions/loader/{}/{}/profile/json", mc, loader);
}

nlohmann::ordered_json publish_fabric(FakeNetwork& net, const std::string& mc, const std::string& loader) {
  const std::string maven = "https://maven.fabricmc.net";
  const auto fabric_loader = make_artifact("net.fabricmc:fabric-loader:" + loader, "fabric loader " + loader);
  const auto intermediary = make_artifact("net.fabricmc:intermediary:" + mc, "intermediary " + mc);
  const auto asm_lib = make_artifact("org.ow2.asm:asm:9.6", "asm bytes");
  for (const auto* a : {&fabric_loader, &intermediary, &asm_lib}) publish_artifact(net, maven, *a);
  // Only the loader's library entry carries sha1 and size; the intermediary and asm entries give
  // only a name and the repository URL.
  nlohmann::ordered_json profile = {
      {"id", fmt::format("fabric-loader-{}-{}", loader, mc)},
      {"inheritsFrom", mc},
      {"type", "release"},
      {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
      {"arguments",
       {{"game", nlohmann::ordered_json::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
      {"libraries",
       {{{"name", fabric_loader.name},
         {"url", maven + "/"},
         {"sha1", sha1_hex(fabric_loader.body)},
         {"size", fabric_loader.body.size()}},
        {{"name", intermediary.name}, {"url", maven + "/"}},
        {{"name", asm_lib.name}, {"url", maven + "/"}}}}};
  net.serve(fabric_profile_url(mc, loader), profile.dump());
  return profile;
}

}  // namespace vexa::test
