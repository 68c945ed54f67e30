#pragma once
// Pack covers for the page, which never fetches images itself: the image is downloaded,
// recognised by its first bytes and handed over as a data address. A copy per image
// address is kept in "cache/covers" so a cover still shows when it cannot be downloaded.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/cancel.h"
#include "json/strict.h"

namespace vexa {
class Logger;
}
namespace vexa::http {
class HttpClient;
}

namespace vexa::catalog {

// "image/png", "image/jpeg" or "image/webp" by the body's first bytes; none otherwise.
std::optional<std::string_view> cover_media_type(std::string_view body);

// "data:{media type};base64,{body}"; none when the body is not a recognised image.
std::optional<std::string> cover_data_url(std::string_view body);

// One file of the cover cache.
struct CoverCacheFile {
  std::string url;
  std::string data_url;

  static json::ReadResult<CoverCacheFile> read_json(const json::Value& v);
};

// {data folder}/cache/covers/{sha256 of the address}.txt
std::filesystem::path cover_cache_file(const std::filesystem::path& data_dir, std::string_view url);

// The cover as a data address: downloaded (and its copy refreshed), else the cached copy
// of the same address, else none. A cover starting with "http" (any case) is an address
// of its own; anything else is a path in the pack's repository. Never fails; a copy that
// cannot be kept is told in the log at the debug level only.
std::optional<std::string> load_pack_cover(const std::filesystem::path& data_dir, const http::HttpClient& client,
                                           const std::optional<std::string>& cover, std::string_view repo,
                                           std::string_view branch, const CancelToken& cancel, Logger& logger);

}  // namespace vexa::catalog
