/*
 * Fetches and reads pack descriptions from a repository source. fetch_source_descriptions walks
 * the paths from description_candidates. It builds each address with source_file_url and fetches
 * it under a 20-second timeout and an 8 MiB limit. A "not found" moves on to the next path; any
 * other outcome ends the walk. A body fetched from kLegacyIndexPath is read as the older index.
 * Any other body is read as pack.json first, with the older index as a fallback. Every
 * description, new or converted by from_legacy, must pass validate_pack_info before it is
 * returned, and fetch_pack_info then picks the source's own pack from the list.
 */
#include "catalog_service/pack_descriptions.h"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "catalog_service/pack_server.h"
#include "catalog_service/repo_url.h"
#include "catalog_service/text.h"
#include "http/policy.h"
#include "http/request.h"
#include "http/url.h"
#include "paths/paths.h"

namespace vexa::catalog {

namespace {

constexpr std::chrono::seconds kDescriptionTimeout{20};
constexpr std::uint32_t kDescriptionLimit = 8 * 1024 * 1024;
// Counted in code points, not bytes.
constexpr std::size_t kSummaryChars = 160;
// Counted in bytes, after trimming.
constexpr std::size_t kMaxServerAddressBytes = 260;
constexpr std::size_t kServerNameChars = 80;

bool is_valid_pack_id(std::string_view id) {
  // Example: "my-pack.v2" passes, while "-pack" fails on its first character and "Pack" fails on
  // the upper-case letter. The length limit is 64 bytes.
  if (id.empty() || id.size() > 64) return false;
  const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lower_or_digit(id.front())) return false;
  for (char c : id)
    if (!lower_or_digit(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// Every description failure carries the manifest_invalid code and differs only in title and
// message.
UserError invalid(std::string title, std::string message) {
  return user_error(ErrorCode::manifest_invalid, std::move(title), std::move(message));
}

std::string legacy_summary(const LegacyModpackItem& item) {
  if (item.summary) return *item.summary;
  // Example: a 200-character description with no summary becomes its first 157 characters plus
  // "...", which is 160 characters; one of exactly 160 is kept whole.
  if (paths::code_point_count(item.description) <= kSummaryChars) return item.description;
  return std::string(paths::first_chars(item.description, kSummaryChars - 3)) + "...";
}

// The server an older item names in "serverAddress", before the community rule.
std::optional<ServerRef> legacy_server_candidate(const LegacyModpackItem& item) {
  if (!item.server_address) return std::nullopt;
  const std::string_view address = paths::trim_white_space(*item.server_address);
  // An empty or over-long address gives no server; the pack then gets the community filter and
  // preset path in from_legacy.
  if (address.empty() || address.size() > kMaxServerAddressBytes) return std::nullopt;
  const auto [host, port] = text::split_host_port(address);
  if (!text::is_plain_host(host)) return std::nullopt;
  // The server's name is the pack's name cut to 80 characters.
  return ServerRef{std::string(paths::first_chars(item.name, kServerNameChars)), std::string(host), port};
}

PackInfoJson from_legacy(LegacyModpackItem item) {
  PackInfoJson info;
  info.schema_version = 1;
  // The summary and the server are derived while item is still whole. The id is read for the
  // preset before it is moved out below.
  info.summary = legacy_summary(item);
  info.server = filter_community_server(legacy_server_candidate(item));
  if (!info.server) info.server = server_preset_for_pack(item.id);
  info.id = std::move(item.id);
  info.name = std::move(item.name);
  info.description = std::move(item.description);
  info.cover = std::move(item.background_url);
  info.version = std::move(item.version);
  info.minecraft = std::move(item.minecraft_version);
  info.loader = std::move(item.loader);
  info.recommended_memory_mb = item.recommended_memory_mb;
  info.min_memory_mb = item.min_memory_mb;
  info.manifest_url = std::move(item.manifest_url);
  // Converted packs read their news from the same older index file.
  info.news = std::string(kLegacyIndexPath);
  return info;
}

Result<std::vector<PackInfoJson>> interpret_legacy_index(std::string_view body) {
  auto index = parse_legacy_index(body);
  if (!index) return fail(invalid("Ошибка индекса сборки", index.error().text()));
  return convert_legacy_index(std::move(*index));
}

Result<std::vector<PackInfoJson>> interpret_pack_json(std::string_view body, std::string_view url) {
  auto info = json::read_text<PackInfoJson>(body);
  if (info) {
    // A file that parses as pack.json but fails validation is refused outright, with no fallback
    // to the older index.
    if (auto ok = validate_pack_info(*info); !ok) return std::unexpected(ok.error());
    return std::vector<PackInfoJson>{std::move(*info)};
  }
  // The older index is tried only when reading as pack.json failed. If its packs then fail
  // validation, that error is returned rather than the pack.json one.
  if (auto index = parse_legacy_index(body)) return convert_legacy_index(std::move(*index));
  // The file sits where a pack.json belongs: its author mends it by what reading it as
  // one met (the member, or the line and column), not by the older index's complaints.
  return fail(invalid("Ошибка описания сборки", fmt::format("Файл {} не соответствует формату pack.json. Причина: {}.",
                                                            url, info.error().text())));
}

}  // namespace

json::ReadResult<LegacyNewsItem> LegacyNewsItem::read_json(const json::Value& v) {
  json::Record r(v, "struct LegacyNewsItem");
  LegacyNewsItem n;
  // Both "content" and "body" are optional here; which one a news item ends up showing is decided
  // where the older news is converted.
  r.required("id", n.id)
      .required("date", n.date)
      .required("title", n.title)
      .optional("content", n.content)
      .optional("body", n.body)
      .optional("packVersion", n.pack_version);
  return r.finish(std::move(n));
}

json::ReadResult<LegacyModpackItem> LegacyModpackItem::read_json(const json::Value& v) {
  json::Record r(v, "struct LegacyModpackItem");
  LegacyModpackItem m;
  r.required("id", m.id)
      .required("name", m.name)
      .required("version", m.version)
      .required("minecraftVersion", m.minecraft_version)
      .required("loader", m.loader)
      .optional("serverAddress", m.server_address)
      .optional("backgroundUrl", m.background_url)
      .defaulted("description", m.description)
      .optional("summary", m.summary)
      .defaulted("recommendedMemoryMb", m.recommended_memory_mb)
      .optional("minMemoryMb", m.min_memory_mb)
      .required("manifestUrl", m.manifest_url);
  return r.finish(std::move(m));
}

json::ReadResult<LegacyLauncherIndex> LegacyLauncherIndex::read_json(const json::Value& v) {
  json::Record r(v, "struct LegacyLauncherIndex");
  LegacyLauncherIndex index;
  // An index without "news" is still accepted, while "modpacks" must be present.
  r.defaulted("news", index.news).required("modpacks", index.modpacks);
  return r.finish(std::move(index));
}

std::vector<std::string> description_candidates(std::string_view path) {
  // The two conventional paths fall back to each other and then to the older index. Any other path
  // is tried alone, so a "not found" there ends the fetch.
  if (path == "ForLauncher/pack.json")
    return {"ForLauncher/pack.json", "launcher/pack.json", std::string(kLegacyIndexPath)};
  if (path == "launcher/pack.json")
    return {"launcher/pack.json", "ForLauncher/pack.json", std::string(kLegacyIndexPath)};
  return {std::string(path)};
}

Status validate_pack_info(const PackInfoJson& info) {
  // The checks run in this order, and only the first failure is reported.
  if (info.schema_version != 1)
    return fail(
        invalid("Неподдерживаемая версия описания сборки", fmt::format("schemaVersion={}", info.schema_version)));
  // Only the id's characters are checked; name and version just have to be non-empty.
  if (!is_valid_pack_id(info.id) || info.name.empty() || info.version.empty())
    return fail(invalid("Некорректное описание сборки", "Проверьте поля id, name и version в pack.json."));
  if (!http::is_allowed_download_url(info.manifest_url))
    return fail(invalid("Запрещённый адрес манифеста",
                        fmt::format("manifestUrl {} должен вести на разрешённый HTTPS-хост.", info.manifest_url)));
  if (info.cover) {
    // Any cover starting with "http" in any letter case is judged as a web address; everything
    // else must be a relative path.
    if (http::ascii_lower(*info.cover).starts_with("http")) {
      if (!http::is_allowed_download_url(*info.cover)) return fail(invalid("Запрещённый адрес обложки", *info.cover));
    } else if (auto reason = paths::check_relative_path(*info.cover)) {
      return fail(invalid("Некорректный путь обложки", *reason));
    }
  }
  // The news path is always checked, including the default one.
  if (auto reason = paths::check_relative_path(info.news)) return fail(invalid("Некорректный путь новостей", *reason));
  return {};
}

json::ReadResult<LegacyLauncherIndex> parse_legacy_index(std::string_view text) {
  return json::read_text<LegacyLauncherIndex>(text);
}

Result<std::vector<PackInfoJson>> convert_legacy_index(LegacyLauncherIndex index) {
  std::vector<PackInfoJson> out;
  out.reserve(index.modpacks.size());
  for (auto& item : index.modpacks) {
    PackInfoJson info = from_legacy(std::move(item));
    // The packs already converted are discarded with the failure.
    if (auto ok = validate_pack_info(info); !ok) return std::unexpected(ok.error());
    out.push_back(std::move(info));
  }
  return out;
}

http::Fetched<std::vector<PackInfoJson>> fetch_source_descriptions(const http::HttpClient& client,
                                                                   const PackSourceRef& source,
                                                                   const CancelToken& cancel) {
  // Turns a read failure into FailureKind::invalid, so callers can tell an unusable file apart
  // from a network or "not found" failure.
  auto invalid_answer = [](Result<std::vector<PackInfoJson>> read) -> http::Fetched<std::vector<PackInfoJson>> {
    if (!read) return std::unexpected(http::FetchError{std::move(read.error()), http::FailureKind::invalid});
    return std::move(*read);
  };
  const auto candidates = description_candidates(source.path);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto url = source_file_url(source, candidates[i]);
    // An address that cannot be built ends the walk at once as invalid, without trying the later
    // paths.
    if (!url) return std::unexpected(http::FetchError{std::move(url.error()), http::FailureKind::invalid});
    auto body = http::fetch_text(client, *url, std::nullopt, kDescriptionTimeout, kDescriptionLimit,
                                 http::UrlPolicy::AllowedHosts, cancel);
    if (!body) {
      // A "not found" on the last path is returned as it is, so the caller sees "not found" rather
      // than an invalid answer.
      if (body.error().kind == http::FailureKind::not_found && i + 1 < candidates.size()) continue;
      return std::unexpected(std::move(body.error()));
    }
    // The reader is chosen by the path fetched, not by the body's content.
    if (candidates[i] == kLegacyIndexPath) return invalid_answer(interpret_legacy_index(*body));
    return invalid_answer(interpret_pack_json(*body, *url));
  }
  // The candidate list is never empty; the last candidate always returns above.
  std::abort();
}

Result<std::vector<PackInfoJson>> fetch_pack_descriptions(const http::HttpClient& client, const PackSourceRef& source,
                                                          const CancelToken& cancel) {
  // Keeps the error and drops the kind of failure.
  return http::without_kind(fetch_source_descriptions(client, source, cancel));
}

Result<PackInfoJson> fetch_pack_info(const http::HttpClient& client, const PackSourceRef& source,
                                     const CancelToken& cancel) {
  auto infos = fetch_pack_descriptions(client, source, cancel);
  if (!infos) return std::unexpected(infos.error());
  for (auto& info : *infos)
    if (!source.pack_id || info.id == *source.pack_id) return std::move(info);
  return fail(ErrorCode::pack_mismatch, "Сборка не найдена в репозитории",
              fmt::format("В репозитории {} не найдена сборка «{}».", source.repo, source.pack_id.value_or("")));
}

}  // namespace vexa::catalog
