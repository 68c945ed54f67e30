/*
 * Builds the bytes sent to a game server and takes the status response from whatever has arrived
 * so far. take_status_answer keeps no state and always starts from offset zero. The caller
 * therefore passes it the whole buffer gathered so far after each read, and keeps reading while
 * the result is incomplete.
 */
#include "server_ping/protocol.h"

#include <fmt/format.h>

#include "http/request.h"
#include "server_ping/varint.h"

namespace vexa::server_ping {

namespace {

// Written through its unsigned 32-bit form, so write_varint emits five bytes for it: FF FF FF FF
// 0F.
constexpr std::int32_t kProtocolAny = -1;
constexpr std::int32_t kNextStateStatus = 1;
constexpr std::int32_t kStatusPacketId = 0;

TakenAnswer incomplete() { return {}; }

TakenAnswer failed(std::string error) {
  TakenAnswer t;
  t.state = TakenAnswer::State::failed;
  t.error = std::move(error);
  return t;
}

struct Field {
  std::size_t end = 0;  // offset after the bytes the length announces
  bool ready = false;   // those bytes are all in the buffer
};

}  // namespace

std::string status_request(std::string_view host, std::uint16_t port) {
  std::string body;
  write_varint(body, kStatusPacketId);
  write_varint(body, kProtocolAny);
  write_varint(body, static_cast<std::int32_t>(host.size()));
  body += host;
  // The port goes in big-endian order: 25565 is 0x63DD, pushed as 0x63 then 0xDD.
  body.push_back(static_cast<char>(port >> 8));
  body.push_back(static_cast<char>(port & 0xFF));
  write_varint(body, kNextStateStatus);
  std::string out;
  // The handshake's own length comes first, counting the packet id and every field after it.
  write_varint(out, static_cast<std::int32_t>(body.size()));
  out += body;
  // The status request follows: a packet of length 1 that holds only id 0.
  out += std::string_view("\x01\x00", 2);
  return out;
}

TakenAnswer take_status_answer(std::string_view buffer) {
  std::size_t at = 0;
  // A length read at `at`; its bytes follow. A negative length can never be met, so the
  // answer stays incomplete; one that runs past the cap is refused without waiting.
  auto length_field = [&](TakenAnswer& problem) -> std::optional<Field> {
    auto length = read_varint(buffer, at);
    if (!length) {
      if (length.error() == VarIntError::too_long) problem = failed(std::string(kBadVarIntText));
      return std::nullopt;
    }
    at += length->size;
    if (length->value < 0) return std::nullopt;
    const std::size_t end = at + static_cast<std::size_t>(length->value);
    if (end > kMaxAnswerBytes) {
      problem = failed(std::string(kTooLargeText));
      return std::nullopt;
    }
    return Field{end, end <= buffer.size()};
  };

  TakenAnswer problem = incomplete();
  auto packet = length_field(problem);
  // Nothing after the packet length is decoded until all the bytes it announces are in the buffer.
  if (!packet || !packet->ready) return problem;

  auto id = read_varint(buffer, at);
  // An id cut short leaves the answer incomplete; one that runs too long fails.
  if (!id) return id.error() == VarIntError::too_long ? failed(std::string(kBadVarIntText)) : incomplete();
  if (id->value != kStatusPacketId) return failed(fmt::format("Неожиданный код пакета: {}", id->value));
  at += id->size;

  auto text_field = length_field(problem);
  if (!text_field || !text_field->ready) return problem;

  // The text runs from `at` to the end its own length announces; any bytes after it are not looked
  // at.
  const std::string_view text = buffer.substr(at, text_field->end - at);
  // UTF-8 is checked before parsing, so a bad byte sequence gets its own message apart from JSON
  // errors.
  if (auto bad = http::utf8_error(text)) return failed(fmt::format("Некорректный JSON от сервера: {}", *bad));
  auto document = json::parse_strict(text, json::RepeatedKeys::keep_last);
  if (!document) return failed(fmt::format("Некорректный ответ сервера: {}", document.error().text()));
  TakenAnswer t;
  t.state = TakenAnswer::State::done;
  t.document = std::move(*document);
  return t;
}

}  // namespace vexa::server_ping
