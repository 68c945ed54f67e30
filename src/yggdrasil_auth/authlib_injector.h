#pragma once
// authlib-injector, the Java agent that points the game's authentication at the
// community's Yggdrasil server: "authlib-injector.jar" in the shared folder, provided
// before every launch.
//
// Which build to use and its SHA-256 come from the community site, else from the public
// mirror's latest-release metadata, both over HTTPS. The agent runs inside the game with
// the player's token, so it is only ever used once its SHA-256 matched such a digest:
// either now, or at an earlier launch with the jar unchanged since (the digest it was
// verified against is kept beside it). Without one the launch stops with a clear error.
// Every answer is read with a size cap and a total time-out; the download gives way to
// the operation's cancellation. One provisioning runs at a time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "auth_config/endpoint.h"
#include "error/cancel.h"
#include "error/user_error.h"
#include "http/client.h"
#include "json/strict.h"

namespace vexa {
class Logger;
}

namespace vexa::auth {

// The community site's answer at "/api/launcher/authlib-injector".
struct SiteInjectorMeta {
  std::string downloadUrl;
  std::string sha256;
  static json::ReadResult<SiteInjectorMeta> read_json(const json::Value& v);
};

struct UpstreamInjectorChecksums {
  std::optional<std::string> sha256;
  static json::ReadResult<UpstreamInjectorChecksums> read_json(const json::Value& v);
};

// The public mirror's "artifact/latest.json".
struct UpstreamInjectorMeta {
  std::string download_url;
  std::optional<UpstreamInjectorChecksums> checksums;
  static json::ReadResult<UpstreamInjectorMeta> read_json(const json::Value& v);
};

inline constexpr std::string_view kInjectorMirrorHost = "authlib-injector.yushi.moe";

struct InjectorOptions {
  std::string mirror_metadata_url = "https://" + std::string(kInjectorMirrorHost) + "/artifact/latest.json";
  std::chrono::milliseconds metadata_timeout{8'000};
  std::uint32_t metadata_limit = 64 * 1024;
  // The jar is some hundred KiB: minutes or tens of MiB mean something is wrong.
  std::chrono::milliseconds download_timeout{180'000};
  std::chrono::milliseconds stall_limit{30'000};
  std::uint32_t jar_limit = 32 * 1024 * 1024;
};

// shared/authlib-injector.jar
std::filesystem::path injector_jar_path(const std::filesystem::path& shared_root);

// The path of a verified "authlib-injector.jar", or why there is none.
Result<std::filesystem::path> ensure_authlib_injector(const std::filesystem::path& shared_root,
                                                      const AuthEndpointStatus& endpoint,
                                                      const http::HttpClient& shared_client, Logger& logger,
                                                      const CancelToken& token, const InjectorOptions& options = {});

}  // namespace vexa::auth
