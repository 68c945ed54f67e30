// vexa-test-fakes: the fake network, the fake Yggdrasil server and a status server in one
// process, for tests written outside C++ (the page's browser tests). It prints one JSON
// line saying how to point a test host at them, then takes commands on standard input,
// one JSON object a line, and answers each with one JSON line. It ends when its input
// ends.
//
//   vexa-test-fakes [--serve-dir DIR] [--status-host HOST]...
//
// --serve-dir: DIR/<host>/<path> is served as https://<host>/<path>, read at request
//   time, so a test publishes by writing files.
// --status-host: pings of HOST on port 25565 reach the status server.
//
// First line: {"hostArgs": [...], "env": {...}, "statusPort": N}
// Commands ("op"):
//   "user" {login, password, id, name}     a Yggdrasil user
//   "site" {site, behaviour}               "domain" | "fallback_tls" | "proxy" | "fallback_http";
//                                          "serve" | "refuse" | "stall"
//   "revokeAll"                            every token refused by validate and refresh
//   "status" {json}                        the status server answers this status
//   "statusClosed"                         the status server closes without an answer
//   "requests" {prefix}                    {"count": requests to URLs starting with prefix,
//                                           "ranged": how many of them asked for a range}
//   "minecraft" {id?}                      Mojang publishes a version (default "1.20.1")
//                                          whose client is the stand-in game
//   "injector"                             the site serves the stand-in authlib-injector
//   "packVersion" {manifestUrl, filesUrl, packId, version, minecraft, files}
//                                          a vanilla pack's manifest at manifestUrl and its
//                                          files below filesUrl; each file {path, text} or
//                                          {path, size} (made-up bytes), with optional
//                                          "mode" ("managed" | "initial"), "required" and
//                                          "pieceDelayMs" (sent in 64 KiB pieces with that
//                                          pause before each); answers {"sha256": {path: hex}}
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_service/manifest.h"
#include "hash/digest.h"
#include "support/fake_network.h"
#include "support/fake_status_server.h"
#include "support/fake_yggdrasil.h"
#include "support/files.h"
#include "support/java_programs.h"
#include "support/stand_in_version.h"

namespace {

using nlohmann::json;
using vexa::test::FakeNetwork;
using vexa::test::FakeStatusServer;
using vexa::test::FakeYggdrasil;

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "vexa-test-fakes: %s\nusage: vexa-test-fakes [--serve-dir DIR] [--status-host HOST]...\n",
               problem.c_str());
  std::exit(2);
}

const std::map<std::string, FakeYggdrasil::Site> kSites = {
    {"domain", FakeYggdrasil::Site::domain},
    {"fallback_tls", FakeYggdrasil::Site::fallback_tls},
    {"proxy", FakeYggdrasil::Site::proxy},
    {"fallback_http", FakeYggdrasil::Site::fallback_http},
};

// Made-up bytes of a file, the same for the same path and size.
std::string made_up_bytes(const std::string& path, std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2166136261u;
  for (char c : path) x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

json publish_pack_version(const json& command, FakeNetwork& net) {
  vexa::catalog::ManifestJson manifest;
  manifest.pack_id = command.at("packId");
  manifest.version = command.at("version");
  manifest.minecraft = command.value("minecraft", "1.20.1");
  const std::string files_url = command.at("filesUrl");
  json digests = json::object();
  for (const auto& f : command.at("files")) {
    const std::string path = f.at("path");
    std::string body = f.contains("text") ? f.at("text").get<std::string>()
                                          : made_up_bytes(path, f.at("size").get<std::size_t>());
    const std::string digest = vexa::hash::sha256_hex(body);
    const std::string url = files_url + path;
    manifest.files.push_back({path, body.size(), digest,
                              f.value("mode", "managed") == "initial" ? vexa::catalog::FileMode::initial
                                                                      : vexa::catalog::FileMode::managed,
                              f.value("required", true), vexa::catalog::UrlSource{url}});
    if (auto delay = f.value("pieceDelayMs", 0); delay > 0) {
      vexa::test::Answer slow = vexa::test::Answer::ok(std::move(body));
      slow.piece_size = 64 * 1024;
      slow.piece_delay = std::chrono::milliseconds(delay);
      net.script(url, {slow});
    } else {
      net.serve(url, std::move(body));
    }
    digests[path] = digest;
  }
  net.serve(command.at("manifestUrl").get<std::string>(), vexa::catalog::to_json(manifest).dump());
  return {{"sha256", digests}};
}

json run(const json& command, FakeNetwork& net, FakeYggdrasil& auth, FakeStatusServer& status) {
  const std::string op = command.value("op", "");
  if (op == "user") {
    auth.add_user({command.at("login"), command.at("password"), command.at("id"), command.at("name")});
  } else if (op == "site") {
    auto site = kSites.find(command.at("site").get<std::string>());
    if (site == kSites.end()) return {{"error", "unknown site"}};
    const std::string behaviour = command.at("behaviour");
    if (behaviour == "serve") auth.set(site->second, FakeYggdrasil::serve());
    else if (behaviour == "refuse") auth.set(site->second, FakeYggdrasil::refuse());
    else if (behaviour == "stall") auth.set(site->second, FakeYggdrasil::stall());
    else return {{"error", "unknown behaviour"}};
  } else if (op == "revokeAll") {
    auth.revoke_all();
  } else if (op == "status") {
    status.reply({{FakeStatusServer::status_packet(command.at("json").get<std::string>())}});
  } else if (op == "statusClosed") {
    status.reply({{}, std::chrono::milliseconds(0), true});
  } else if (op == "requests") {
    const std::string prefix = command.value("prefix", "");
    std::size_t count = 0, ranged = 0;
    for (const auto& seen : net.requests()) {
      if (!seen.url().starts_with(prefix)) continue;
      ++count;
      if (!seen.header("Range").empty()) ++ranged;
    }
    return {{"count", count}, {"ranged", ranged}};
  } else if (op == "minecraft") {
    if (!vexa::test::jdk()) return {{"error", "no JDK on this machine"}};
    vexa::test::MojangFixture(net).add(vexa::test::stand_in_version_spec(command.value("id", "1.20.1")));
  } else if (op == "injector") {
    if (!vexa::test::jdk()) return {{"error", "no JDK on this machine"}};
    const std::string path = "/api/launcher/authlib-injector";
    const std::string agent = vexa::test::read_file(vexa::test::stand_in_agent_jar());
    auth.serve_site(path, {200, json{{"downloadUrl", auth.site_url() + path + "?download=1"},
                                     {"sha256", vexa::hash::sha256_hex(agent)}}.dump()});
    auth.serve_site(path + "?download=1", {200, agent});
  } else if (op == "packVersion") {
    return publish_pack_version(command, net);
  } else {
    return {{"error", "unknown op " + op}};
  }
  return {{"ok", true}};
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> serve_dir;
  std::vector<std::string> status_hosts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) usage(arg + " needs a value");
    if (arg == "--serve-dir") serve_dir = argv[++i];
    else if (arg == "--status-host") status_hosts.emplace_back(argv[++i]);
    else usage("unknown option " + arg);
  }

  FakeNetwork net;
  FakeYggdrasil auth(net);
  FakeStatusServer status;
  if (serve_dir) {
    for (const auto& entry : std::filesystem::directory_iterator(*serve_dir)) {
      if (entry.is_directory())
        net.serve_dir("https://" + entry.path().filename().string() + "/", entry.path());
    }
  }

  json host_args = json::array();
  for (const auto& host : status_hosts) {
    host_args.push_back("--connect-to");
    host_args.push_back(host + ":25565:127.0.0.1:" + std::to_string(status.port()));
  }
  for (const auto& arg : auth.host_args()) host_args.push_back(arg);
  json env = json::object();
  for (const auto& [name, value] : auth.environment()) env[name] = value;
  std::cout << json{{"hostArgs", host_args}, {"env", env}, {"statusPort", status.port()}}.dump() << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    json answer;
    try {
      answer = run(json::parse(line), net, auth, status);
    } catch (const std::exception& e) {
      answer = {{"error", e.what()}};
    }
    std::cout << answer.dump() << std::endl;
  }
  return 0;
}
