/*
 * Reads and writes the protocol's variable-length integers: seven bits per byte, lowest group
 * first, with a set high bit meaning that another byte follows.
 */
#include "server_ping/varint.h"

namespace vexa::server_ping {

std::expected<VarInt, VarIntError> read_varint(std::string_view buffer, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < kMaxVarIntBytes; ++i) {
    if (offset + i >= buffer.size()) return std::unexpected(VarIntError::incomplete);
    const auto byte = static_cast<unsigned char>(buffer[offset + i]);
    value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
    // The gathered bits are reinterpreted as signed, so all 32 bits set reads as -1.
    if ((byte & 0x80) == 0) return VarInt{static_cast<std::int32_t>(value), i + 1};
  }
  return std::unexpected(VarIntError::too_long);
}

void write_varint(std::string& buffer, std::int32_t value) {
  // Working on the unsigned form makes the shift logical, so a negative value ends once its top
  // bits are used up rather than looping forever.
  auto bits = static_cast<std::uint32_t>(value);
  do {
    auto byte = static_cast<unsigned char>(bits & 0x7F);
    bits >>= 7;
    if (bits != 0) byte |= 0x80;
    buffer.push_back(static_cast<char>(byte));
  } while (bits != 0);
}

}  // namespace vexa::server_ping
