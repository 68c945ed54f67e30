#pragma once
// The status exchange of the game's server list: what the launcher sends, and how the
// answer is taken from the bytes received so far.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/strict.h"

namespace vexa::server_ping {

// Largest answer accepted, in bytes; nothing read from the server makes the launcher
// hold more than this.
inline constexpr std::size_t kMaxAnswerBytes = 512 * 1024;

inline constexpr std::string_view kBadVarIntText = "Некорректный VarInt в ответе сервера";
inline constexpr std::string_view kTooLargeText = "Слишком большой ответ сервера";

// The handshake (protocol -1, the host as typed, the port connected to, next state
// "status"), each framed by its length, followed by the status request.
std::string status_request(std::string_view host, std::uint16_t port);

struct TakenAnswer {
  enum class State { incomplete, done, failed };
  State state = State::incomplete;
  json::Value document;  // when done
  std::string error;     // when failed
};

// The status response at the start of `buffer`: packet length, packet id 0, the length
// of the JSON text and the text. Incomplete while bytes are missing; a declared length
// that could never fit within kMaxAnswerBytes fails at once.
TakenAnswer take_status_answer(std::string_view buffer);

}  // namespace vexa::server_ping
