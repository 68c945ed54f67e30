#pragma once
// Builds NBT bytes for hostile and edge-case "servers.dat" documents in tests.
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::catalog::test {

enum NbtTag : std::uint8_t {
  kEnd = 0,
  kByte = 1,
  kShort = 2,
  kInt = 3,
  kLong = 4,
  kFloat = 5,
  kDouble = 6,
  kByteArray = 7,
  kString = 8,
  kList = 9,
  kCompound = 10,
  kIntArray = 11,
  kLongArray = 12,
};

class Nbt {
 public:
  Nbt& u8(std::uint8_t v) {
    bytes_ += static_cast<char>(v);
    return *this;
  }
  Nbt& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v)); }
  Nbt& i32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return u8(u >> 24).u8(u >> 16).u8(u >> 8).u8(u);
  }
  Nbt& raw(std::string_view b) {
    bytes_ += b;
    return *this;
  }
  Nbt& str(std::string_view s) { return u16(static_cast<std::uint16_t>(s.size())).raw(s); }
  // A named tag's header: id and name.
  Nbt& tag(NbtTag id, std::string_view name) { return u8(id).str(name); }
  Nbt& root() { return tag(kCompound, ""); }
  Nbt& string_entry(std::string_view name, std::string_view value) { return tag(kString, name).str(value); }
  // The header of the "servers" list.
  Nbt& servers(std::int32_t count, NbtTag element = kCompound) { return tag(kList, "servers").u8(element).i32(count); }
  // One element of the server list.
  Nbt& server(std::string_view name, std::string_view ip) {
    return string_entry("name", name).string_entry("ip", ip).u8(kEnd);
  }
  Nbt& end() { return u8(kEnd); }

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A whole document whose only server has this name and address.
inline std::string one_server(std::string_view name, std::string_view ip) {
  return Nbt().root().servers(1).server(name, ip).end().bytes();
}

}  // namespace vexa::catalog::test
