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
//   "queue" {exchange, status, body}       the next request of one exchange
//                                          ("/authserver/authenticate") gets this answer
//   "revokeAll"                            every token refused by validate and refresh
//   "status" {json}                        the status server answers this status
//   "statusClosed"                         the status server closes without an answer
//   "requests" {prefix}                    {"count": requests to URLs starting with prefix,
//                                           "ranged": how many of them asked for a range}
//   "slow" {url, file, pieceDelayMs,       url answers the bytes of file (read now) in
//           holdAt?}                       64 KiB pieces with that pause before each,
//                                          and holds back every piece that would reach
//                                          past byte holdAt (by default the last byte:
//                                          no transfer completes while it is slow);
//                                          again on the same url, moves the mark for
//                                          transfers under way too; a pause of 0 takes
//                                          the answer away and lets them go
//   "answer" {url, status, headers?}       url answers with that status, those headers
//                                          ({name: value}) and no body
//   "vanilla" {id, assets?}                Mojang publishes a vanilla version of that id
//   "game" {manifestUrl, packId, version}  a game that runs on this machine: Minecraft
//                                          1.20.1 whose client is the stand-in game
//                                          (tests/support/java/vexa/standin/Game.java),
//                                          the stand-in authlib-injector on the site, and
//                                          the pack's manifest (one file, mods/stand-in.jar)
//                                          at manifestUrl; answers {"javaPath", "minecraft"}.
//                                          Describe the pack as vanilla 1.20.1 and set the
//                                          setting javaPath to javaPath; the game's extra
//                                          JVM arguments choose what it does (Game.java).
//   "runnable"                             the same game and agent without a pack, for
//                                          tests that publish their packs themselves;
//                                          answers {"javaPath", "minecraft"}
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_network.h"
#include "support/fake_status_server.h"
#include "support/fake_yggdrasil.h"
#include "support/files.h"
#include "support/java_programs.h"
#include "support/mojang_fixture.h"
#include "support/pack_repo.h"
#include "support/stand_in_game.h"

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

struct Fakes {
  FakeNetwork& net;
  FakeYggdrasil& auth;
  FakeStatusServer& status;
  vexa::test::MojangFixture& mojang;
};

const char* const kRunnableMinecraft = "1.20.1";

// The stand-in game as Minecraft and the stand-in agent on the site.
json publish_runnable(Fakes& fakes) {
  const auto& jdk = vexa::test::jdk();
  if (!jdk) return {{"error", "no JDK on this machine"}};
  vexa::test::publish_stand_in_version(fakes.mojang, kRunnableMinecraft);
  vexa::test::offer_stand_in_agent(fakes.auth);
  return {{"javaPath", jdk->java.string()}, {"minecraft", kRunnableMinecraft}};
}

json publish_game(const json& command, Fakes& fakes) {
  json runnable = publish_runnable(fakes);
  if (runnable.contains("error")) return runnable;
  const std::string minecraft = kRunnableMinecraft;
  vexa::test::PackBuilder pack(command.at("version").get<std::string>());
  pack.manifest.pack_id = command.at("packId").get<std::string>();
  pack.manifest.minecraft = minecraft;
  pack.url_file("mods/stand-in.jar", "stand-in mod");
  pack.serve(fakes.net);
  fakes.net.serve(command.at("manifestUrl").get<std::string>(), vexa::catalog::to_json(pack.manifest).dump());
  return runnable;
}

// A file of the served folder, or any bytes, sent slowly from one address.
json serve_slowly(const json& command, FakeNetwork& net) {
  const std::string url = command.at("url");
  const int delay = command.value("pieceDelayMs", 0);
  // A test that cancels a slow transfer, or watches it move, must find it still
  // running however loaded the machine is: it waits at the mark, which the test moves.
  static std::map<std::string, std::shared_ptr<std::atomic<std::size_t>>> marks;
  if (delay <= 0) {
    if (auto mark = marks.find(url); mark != marks.end()) {
      mark->second->store(SIZE_MAX);
      marks.erase(mark);
    }
    net.remove(url);
    return {{"ok", true}};
  }
  vexa::test::Answer slow = vexa::test::Answer::ok(vexa::test::read_file(command.at("file").get<std::string>()));
  const std::size_t last_byte = slow.body.empty() ? 0 : slow.body.size() - 1;
  auto& mark = marks[url];
  if (!mark) mark = std::make_shared<std::atomic<std::size_t>>();
  mark->store(command.value("holdAt", last_byte));
  slow.piece_size = 64 * 1024;
  slow.piece_delay = std::chrono::milliseconds(delay);
  slow.held = [mark](std::size_t end) { return end > mark->load(); };
  net.script(url, {slow});
  return {{"ok", true}};
}

json run(const json& command, Fakes& fakes) {
  auto& net = fakes.net;
  auto& auth = fakes.auth;
  auto& status = fakes.status;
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
  } else if (op == "queue") {
    auth.queue(command.at("exchange").get<std::string>(),
               {command.value("status", 200), command.value("body", std::string())});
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
  } else if (op == "slow") {
    return serve_slowly(command, net);
  } else if (op == "answer") {
    auto answer = vexa::test::Answer::status_only(command.at("status").get<int>());
    const json headers = command.value("headers", json::object());
    for (const auto& [name, value] : headers.items()) answer.headers.emplace_back(name, value.get<std::string>());
    net.script(command.at("url").get<std::string>(), {std::move(answer)});
  } else if (op == "runnable") {
    return publish_runnable(fakes);
  } else if (op == "vanilla") {
    vexa::test::VanillaSpec spec;
    spec.id = command.at("id");
    spec.assets = command.value("assets", spec.assets);
    fakes.mojang.add(spec);
  } else if (op == "game") {
    return publish_game(command, fakes);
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
  vexa::test::MojangFixture mojang(net);
  Fakes fakes{net, auth, status, mojang};
  if (serve_dir) {
    for (const auto& entry : std::filesystem::directory_iterator(*serve_dir)) {
      if (entry.is_directory()) net.serve_dir("https://" + entry.path().filename().string() + "/", entry.path());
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
      answer = run(json::parse(line), fakes);
    } catch (const std::exception& e) {
      answer = {{"error", e.what()}};
    }
    std::cout << answer.dump() << std::endl;
  }
  return 0;
}
