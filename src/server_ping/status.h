#pragma once
// What a status ping answers, and how the server's status document becomes it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/strict.h"

namespace vexa::server_ping {

struct ServerStatus {
  bool online = false;
  std::optional<std::uint32_t> players_online;
  std::optional<std::uint32_t> players_max;
  std::optional<std::string> version;
  std::optional<std::string> motd;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> error;

  // Offline, with the reason and nothing else.
  static ServerStatus failure(std::string error);

  bool operator==(const ServerStatus&) const = default;
};

// All seven keys in order ("online", "playersOnline", "playersMax", "version", "motd",
// "latencyMs", "error"), none as null.
nlohmann::ordered_json to_json(const ServerStatus& status);

// Chat components are followed this deep; deeper ones add nothing.
inline constexpr int kMaxComponentDepth = 8;

// The plain text of a chat component: a string is itself, an array the texts of its
// elements, an object its "text" (else its "translate" key) followed by the texts of its
// "extra" elements; anything else is empty.
std::string chat_component_text(const json::Value& component, int depth = 0);

// Without formatting codes ("§" and one colour or style letter, either case), and with
// every run of white space turned into one blank and none at either end.
std::string clean_motd(std::string_view text);

// The status of an online server from its status document: player counts, version and
// message of the day where the document has them.
ServerStatus status_from_document(const json::Value& document, std::uint64_t latency_ms);

}  // namespace vexa::server_ping
