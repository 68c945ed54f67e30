/*
 * Builds the Java process's argument list from LaunchInputs and a platform descriptor. game_vars
 * fills the variable table, and build_launch_args places items in a fixed order. First come the
 * agent, the hosts file and the heap, then the version's JVM arguments or a class-path fallback,
 * and then the logging config. The player's extra arguments and the defaults follow, then the main
 * class, the game arguments, fullscreen and the server-join switches. Paths use the platform's
 * separator internally and are turned to forward slashes before the game sees them.
 */
#include "game_launcher/launch_args.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "mc_version/rules.h"
#include "paths/paths.h"
#include "storage/jvm_args.h"

namespace vexa::game {

namespace {

// G1 tuning added only when the player's own arguments choose no collector.
constexpr std::array<std::string_view, 6> kDefaultJvmArgs = {
    "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",
    "-XX:G1NewSizePercent=20",          "-XX:G1ReservePercent=20",
    "-XX:MaxGCPauseMillis=50",          "-XX:G1HeapRegionSize=32M",
};
// Matched as a prefix to find whether the version's arguments already set the library folder.
constexpr std::string_view kLibraryDirectoryArg = "-DlibraryDirectory=";
constexpr std::uint16_t kDefaultServerPort = 25565;

// Joins pieces below a folder with the platform's separator.
std::string join(const platform::Platform& p, std::string base, std::initializer_list<std::string_view> pieces) {
  for (auto piece : pieces) {
    if (piece.empty()) continue;
    // A separator is added only when base lacks a trailing one. Empty pieces are skipped, so base
    // "C:\s" with {"versions","1.20","1.20.jar"} gives "C:\s\versions\1.20\1.20.jar" on a "\"
    // platform.
    if (!base.empty() && base.back() != p.path_separator) base += p.path_separator;
    base += piece;
  }
  return base;
}

// shared/libraries/<each non-empty "/" segment>.
std::string library_file(const platform::Platform& p, const std::string& shared, std::string_view relative) {
  std::string out = join(p, shared, {"libraries"});
  // "org/lib/x.jar" becomes shared, libraries, org, lib, x.jar; an empty segment from "a//b" is
  // dropped by join.
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    out = join(p, std::move(out), {relative.substr(0, slash)});
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return out;
}

std::string forward_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string class_path(const LaunchInputs& in, const platform::Platform& p) {
  std::vector<std::string> entries;
  // The set only detects repeats; entries keeps the first-seen order.
  std::set<std::string, std::less<>> seen;
  auto take = [&](std::string entry) {
    if (seen.insert(entry).second) entries.push_back(std::move(entry));
  };
  for (const auto& lib : in.version.libraries) {
    // Native libraries stay off the class path; the client jar goes last.
    if (!lib.native && !lib.path.empty()) take(library_file(p, in.shared_dir, lib.path));
  }
  const std::string& mc = in.version.clientVersion;
  take(join(p, in.shared_dir, {"versions", mc, mc + ".jar"}));
  std::string out;
  for (const auto& entry : entries) {
    if (!out.empty()) out += p.class_path_separator;
    out += forward_slashes(entry);
  }
  return out;
}

LaunchVars game_vars(const LaunchInputs& in, const platform::Platform& p) {
  const auto& v = in.version;
  const std::string assets = join(p, in.shared_dir, {"assets"});
  std::string uuid = in.account.uuid;
  // The UUID is passed without dashes.
  std::erase(uuid, '-');
  // The asset index's id wins when present and non-empty; otherwise the version's assets name is
  // used.
  const std::string index_name = v.assetIndex && !v.assetIndex->id.empty() ? v.assetIndex->id : v.assets;
  // The values become the ${...} substitutions; resolution values are floored at 320x240, so a
  // width of 0 becomes "320".
  return {
      {"natives_directory", forward_slashes(in.natives_dir)},
      {"launcher_name", "VexaLauncher"},
      {"launcher_version", in.launcher_version},
      {"classpath", class_path(in, p)},
      {"library_directory", forward_slashes(join(p, in.shared_dir, {"libraries"}))},
      {"classpath_separator", std::string(1, p.class_path_separator)},
      {"version_name", v.id},
      {"auth_player_name", in.account.username},
      {"version_type", v.type},
      {"game_directory", forward_slashes(in.game_dir)},
      {"assets_root", forward_slashes(assets)},
      {"game_assets", forward_slashes(join(p, assets, {"virtual", "legacy"}))},
      {"assets_index_name", index_name},
      {"auth_uuid", uuid},
      {"auth_access_token", in.account.access_token},
      {"auth_session", in.account.access_token},
      {"user_type", "mojang"},
      {"clientid", "0"},
      {"auth_xuid", "0"},
      {"user_properties", "{}"},
      {"resolution_width", std::to_string(std::max<std::uint32_t>(in.window.width, 320))},
      {"resolution_height", std::to_string(std::max<std::uint32_t>(in.window.height, 240))},
  };
}

// Every pair with that name is updated; the table is taken by value, so the caller's copy stays
// unchanged.
LaunchVars with_value(LaunchVars vars, std::string_view name, std::string value) {
  for (auto& [n, v] : vars)
    if (n == name) v = std::move(value);
  return vars;
}

// Tokens like "-XX:+UseZGC" count; "-XX:-UseG1GC" does not, since it lacks "+Use".
bool suppresses_default_gc(const std::vector<std::string>& tokens) {
  return std::any_of(tokens.begin(), tokens.end(),
                     [](const std::string& t) { return t.starts_with("-XX:+Use") && t.ends_with("GC"); });
}

void add_join_arguments(const LaunchInputs& in, std::vector<std::string>& args) {
  // Both the join flag and a server are needed, and an unparsable version adds nothing.
  if (!in.join_server || !in.server) return;
  const auto minor = paths::parse_minor_version(in.version.clientVersion);
  if (!minor) return;
  const auto& server = *in.server;
  // A minor version above 19 uses quick play with "host" or "host:port"; one from 6 to 19 gets
  // --server and --port; lower gets nothing.
  if (*minor > 19) {
    args.emplace_back("--quickPlayMultiplayer");
    const bool own_port = server.port && *server.port != kDefaultServerPort;
    args.push_back(own_port ? fmt::format("{}:{}", server.host, *server.port) : server.host);
  } else if (*minor > 5) {
    args.insert(args.end(),
                {"--server", server.host, "--port", std::to_string(server.port.value_or(kDefaultServerPort))});
  }
}

}  // namespace

HeapSizes heap_sizes(std::uint32_t budget_mb, std::uint64_t total_mb) {
  // The cap keeps 1024 MB for the system. Budget 4096 with total 16384 gives max 4096 and initial
  // min(2048, 4096, 1024) = 1024; budget 100 gives 512 and 512.
  const std::uint64_t cap = total_mb > 1024 ? total_mb - 1024 : 0;
  const std::uint32_t maximum =
      budget_mb < 512 ? 512u : static_cast<std::uint32_t>(std::min<std::uint64_t>(budget_mb, cap));
  const std::uint32_t initial = std::min({std::max(maximum / 2, 512u), maximum, 1024u});
  return {initial, maximum};
}

std::string substitute_launch_vars(std::string_view text, const LaunchVars& vars) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // "${" is found first, then the next "}". Without a closing brace the rest is copied verbatim
    // by the final append.
    const auto open = text.find("${", at);
    if (open == std::string_view::npos) break;
    const auto close = text.find('}', open + 2);
    if (close == std::string_view::npos) break;
    const auto name = text.substr(open + 2, close - open - 2);
    const auto found = std::find_if(vars.begin(), vars.end(), [&](const auto& var) { return var.first == name; });
    out.append(text.substr(at, open - at));
    if (found != vars.end()) {
      out += found->second;
      at = close + 1;
    } else {
      out += "${";
      at = open + 2;
    }
  }
  out.append(text.substr(at));
  return out;
}

std::vector<std::string> build_launch_args(const LaunchInputs& in, const platform::Platform& p) {
  const auto& v = in.version;
  const LaunchVars game = game_vars(in, p);
  // JVM arguments see the client version as version_name; game arguments keep the version id.
  const LaunchVars jvm = with_value(game, "version_name", v.clientVersion);
  std::vector<std::string> features;
  // This feature also decides whether the legacy branch appends --width and --height.
  if (in.window.width != 0 && in.window.height != 0) features.emplace_back("has_custom_resolution");

  std::vector<std::string> args;
  args.push_back(fmt::format("-javaagent:{}={}", in.injector_jar, in.yggdrasil_url));
  if (!in.hosts_file.empty()) args.push_back("-Djdk.net.hosts.file=" + in.hosts_file);
  const auto heap = heap_sizes(in.heap_budget_mb, in.total_memory_mb);
  args.push_back(fmt::format("-Xms{}M", heap.initial_mb));
  args.push_back(fmt::format("-Xmx{}M", heap.maximum_mb));

  // Versions without JVM argument lists get the native path and -cp written here.
  if (!v.jvmArguments.empty()) {
    for (const auto& text : mc_version::collect_arguments(v.jvmArguments, features, p))
      args.push_back(substitute_launch_vars(text, jvm));
  } else {
    args.push_back("-Djava.library.path=" + forward_slashes(in.natives_dir));
    args.emplace_back("-cp");
    args.push_back(class_path(in, p));
  }

  if (v.logging && v.logging->client) {
    const auto& client = *v.logging->client;
    std::string arg = client.argument;
    const std::string file = join(p, in.shared_dir, {"assets", "log_configs", client.file.id});
    // The search resumes past the inserted file, so a path containing "${path}" is not replaced
    // again; 7 is the placeholder's length.
    for (auto at = arg.find("${path}"); at != std::string::npos; at = arg.find("${path}", at + file.size()))
      arg.replace(at, 7, file);
    args.push_back(std::move(arg));
  }

  // Checked before the extra arguments are appended, so only the version's own arguments count.
  const bool version_sets_library_dir =
      std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with(kLibraryDirectoryArg); });
  const auto tokens = in.extra_jvm_args ? storage::split_jvm_args(*in.extra_jvm_args) : std::vector<std::string>{};
  std::vector<std::string> extra;
  extra.push_back(std::string(kLibraryDirectoryArg) + join(p, in.shared_dir, {"libraries"}));
  // Player tokens come after the defaults, so their later settings follow the defaults on the
  // command line.
  if (!suppresses_default_gc(tokens)) extra.insert(extra.end(), kDefaultJvmArgs.begin(), kDefaultJvmArgs.end());
  extra.insert(extra.end(), tokens.begin(), tokens.end());
  for (auto& member : extra) {
    // When the version sets the library folder, every -DlibraryDirectory= entry is dropped, the
    // player's included.
    if (version_sets_library_dir && member.starts_with(kLibraryDirectoryArg)) continue;
    args.push_back(std::move(member));
  }

  // The main class divides JVM arguments from game arguments.
  args.push_back(v.mainClass);

  if (!v.gameArguments.empty()) {
    for (const auto& text : mc_version::collect_arguments(v.gameArguments, features, p))
      args.push_back(substitute_launch_vars(text, game));
  } else if (v.minecraftArguments) {
    // The legacy argument string is split on white space and each piece substituted on its own.
    for (auto piece : paths::split_white_space(*v.minecraftArguments))
      args.push_back(substitute_launch_vars(piece, game));
    if (!features.empty()) {
      args.insert(args.end(),
                  {"--width", std::to_string(in.window.width), "--height", std::to_string(in.window.height)});
    }
  }

  // --fullscreen is added once, even if the version's arguments carry it.
  if (in.window.fullscreen && std::find(args.begin(), args.end(), "--fullscreen") == args.end())
    args.emplace_back("--fullscreen");
  // Join switches always come last.
  add_join_arguments(in, args);
  return args;
}

}  // namespace vexa::game
