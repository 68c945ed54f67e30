#pragma once
// The variable-length integers of the game's network protocol: a 32-bit value in groups
// of 7 bits, least significant first, each byte but the last carrying 0x80; at most five
// bytes. Negative values travel as their unsigned 32-bit pattern (-1 is FF FF FF FF 0F).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vexa::server_ping {

inline constexpr std::size_t kMaxVarIntBytes = 5;

struct VarInt {
  std::int32_t value = 0;
  std::size_t size = 0;  // bytes it took
};

enum class VarIntError {
  incomplete,  // the buffer ends before the number does
  too_long,    // a sixth byte would be needed
};

// The number at `offset` of `buffer`.
std::expected<VarInt, VarIntError> read_varint(std::string_view buffer, std::size_t offset);

// Appends the number to `buffer`.
void write_varint(std::string& buffer, std::int32_t value);

}  // namespace vexa::server_ping
