/*
 * Turns a server's status document into a ServerStatus, and a ServerStatus into the launcher's
 * JSON. status_from_document first marks the server online with the measured latency. It then
 * fills the player counts from /players/online and /players/max and the version from
 * /version/name. The message of the day comes from "description", flattened by chat_component_text
 * and tidied by clean_motd. A version or message that is empty after tidying stays unset.
 */
#include "server_ping/status.h"

#include <re2/re2.h>

#include "catalog_service/pack_info.h"
#include "paths/paths.h"

namespace vexa::server_ping {

namespace {

using catalog::or_null;
using Json = nlohmann::ordered_json;

// A non-negative whole number as an unsigned 32-bit value (a larger one keeps its low 32
// bits); none for anything else.
std::optional<std::uint32_t> count_at(const json::Value& document, const char* pointer) {
  const json::Value::json_pointer at(pointer);
  if (!document.contains(at)) return std::nullopt;
  const auto& v = document.at(at);
  // An unsigned number keeps its low 32 bits: 4294967297 becomes 1.
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  // A signed number counts only when it is not negative, so -1 players gives none rather than
  // 4294967295.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

// Every other field keeps its default, so online stays false and every count stays unset.
ServerStatus ServerStatus::failure(std::string error) {
  ServerStatus s;
  s.error = std::move(error);
  return s;
}

nlohmann::ordered_json to_json(const ServerStatus& status) {
  Json j = Json::object();
  j["online"] = status.online;
  j["playersOnline"] = or_null(status.players_online);
  j["playersMax"] = or_null(status.players_max);
  j["version"] = or_null(status.version);
  j["motd"] = or_null(status.motd);
  j["latencyMs"] = or_null(status.latency_ms);
  j["error"] = or_null(status.error);
  return j;
}

std::string chat_component_text(const json::Value& component, int depth) {
  // The top component is depth 0, so parts nested up to 8 levels below it are read. Anything
  // deeper returns empty, which bounds the recursion however deeply a document nests.
  if (depth > kMaxComponentDepth) return {};
  if (component.is_string()) return component.get<std::string>();
  std::string out;
  if (component.is_array()) {
    for (const auto& part : component) out += chat_component_text(part, depth + 1);
    return out;
  }
  if (!component.is_object()) return out;
  if (auto text = component.find("text"); text != component.end() && text->is_string()) {
    out += text->get<std::string>();
  } else if (auto key = component.find("translate"); key != component.end() && key->is_string()) {
    out += key->get<std::string>();
  }
  if (auto extra = component.find("extra"); extra != component.end() && extra->is_array())
    for (const auto& part : *extra) out += chat_component_text(part, depth + 1);
  return out;
}

std::string clean_motd(std::string_view text) {
  // Static, so it is compiled once; (?i) lets an upper-case letter after § match as well.
  static const re2::RE2 kFormattingCode("(?i)§[0-9a-fklmnorx]");
  std::string stripped(text);
  re2::RE2::GlobalReplace(&stripped, kFormattingCode, "");
  std::string out;
  // Joining the white-space-separated words with single blanks collapses runs and trims both ends:
  // "  a \t b " gives "a b".
  for (std::string_view word : paths::split_white_space(stripped)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

ServerStatus status_from_document(const json::Value& document, std::uint64_t latency_ms) {
  ServerStatus s;
  s.online = true;
  s.latency_ms = latency_ms;
  // A document that is not an object still counts as online, because the server did answer the
  // exchange.
  if (!document.is_object()) return s;
  s.players_online = count_at(document, "/players/online");
  s.players_max = count_at(document, "/players/max");
  const json::Value::json_pointer version_name("/version/name");
  if (document.contains(version_name) && document.at(version_name).is_string())
    s.version = non_empty(clean_motd(document.at(version_name).get_ref<const std::string&>()));
  if (auto description = document.find("description"); description != document.end())
    s.motd = non_empty(clean_motd(chat_component_text(*description, 0)));
  return s;
}

}  // namespace vexa::server_ping
