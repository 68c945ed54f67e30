/*
 * Reads the game's servers.dat, an NBT document that may be gzip-compressed, only far enough to
 * find the first server under the community's domain. parse_servers_dat checks the size,
 * decompresses when the gzip magic is present, and passes the plain bytes to parse_document.
 * parse_document walks the root compound until it meets the "servers" list, then first_server
 * reads each element's "name" and "ip". Everything else is skipped through NbtReader::skip. Every
 * read goes through one cursor that checks the remaining length, so a short file yields an error
 * string. read_servers_dat and read_servers_dat_file turn every error into none.
 */
#include "catalog_service/servers_dat.h"

#include <zlib.h>

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "catalog_service/pack_server.h"
#include "catalog_service/text.h"
#include "fsutil/fsutil.h"
#include "paths/paths.h"

namespace vexa::catalog {

namespace {

constexpr int kMaxDepth = 32;
// Counts above this fail as a bad length, which keeps a list of skipped elements from looping for
// long.
constexpr std::int32_t kMaxSkippedListCount = 100'000;
// A "servers" list longer than this, or empty, gives none rather than an error.
constexpr std::int32_t kMaxServers = 500;
constexpr std::size_t kMaxAddressBytes = 260;
// The shown name is cut to this count with paths::first_chars.
constexpr std::size_t kMaxNameChars = 80;
constexpr std::string_view kDefaultServerName = "Сервер сборки";

enum Tag : std::uint8_t {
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

// Bytes of one value of a fixed-width tag; none for the others.
std::optional<std::size_t> fixed_width(std::uint8_t tag) {
  // Indexed by tag id from End to Double: 0, 1, 2, 4, 8, 4, 8 bytes. For example, tag 5 (Float)
  // gives 4.
  static constexpr std::array<std::size_t, 7> kWidths = {0, 1, 2, 4, 8, 4, 8};
  if (tag < kWidths.size()) return kWidths[tag];
  return std::nullopt;
}

template <class T>
using Read = std::expected<T, std::string>;
using Step = std::expected<void, std::string>;

// A big-endian cursor over the document. A failed read leaves pos_ where it was and returns a
// message naming the offset.
class NbtReader {
 public:
  explicit NbtReader(std::string_view data) : data_(data) {}

  Read<std::uint8_t> u8() {
    auto b = take(1);
    if (!b) return std::unexpected(b.error());
    return static_cast<std::uint8_t>((*b)[0]);
  }
  Read<std::uint16_t> u16() {
    auto b = take(2);
    if (!b) return std::unexpected(b.error());
    // Big-endian: the bytes 01 02 give 258.
    return static_cast<std::uint16_t>((byte(*b, 0) << 8) | byte(*b, 1));
  }
  Read<std::int32_t> i32() {
    auto b = take(4);
    if (!b) return std::unexpected(b.error());
    const std::uint32_t u = (std::uint32_t{byte(*b, 0)} << 24) | (std::uint32_t{byte(*b, 1)} << 16) |
                            (std::uint32_t{byte(*b, 2)} << 8) | std::uint32_t{byte(*b, 3)};
    // Built unsigned, then cast, so a leading 0xFF byte gives a negative value (FF FF FF FF gives
    // -1) without a signed shift; length() rejects such values.
    return static_cast<std::int32_t>(u);
  }
  // An NBT string: unsigned 16-bit length, then that many bytes.
  Read<std::string_view> raw_string() {
    auto n = u16();
    if (!n) return std::unexpected(n.error());
    return take(*n);
  }
  Read<std::string_view> take(std::uint64_t n) {
    // Compares against what is left rather than pos_ + n, so a huge n cannot wrap around. pos_
    // never passes data_.size(), so the subtraction cannot wrap either.
    if (n > data_.size() - pos_)
      return std::unexpected(
          fmt::format("servers.dat is truncated: {} bytes needed at offset {}, {} left", n, pos_, data_.size() - pos_));
    auto out = data_.substr(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
  }

  // Skips the value of a tag met at `depth` (a root entry is at depth 1).
  Step skip(std::uint8_t tag, int depth) {
    if (depth > kMaxDepth)
      return std::unexpected(fmt::format("servers.dat nests deeper than {} levels at offset {}", kMaxDepth, pos_));
    // Fixed widths are tried first, so End (zero bytes) is skipped as an empty value.
    if (auto width = fixed_width(tag)) return discard(*width);
    switch (tag) {
      case kByteArray:
        return skip_array(1);
      case kString: {
        auto s = raw_string();
        if (!s) return std::unexpected(s.error());
        return {};
      }
      case kList:
        return skip_list(depth);
      case kCompound:
        return skip_compound(depth);
      case kIntArray:
        return skip_array(4);
      case kLongArray:
        return skip_array(8);
      default:
        return std::unexpected(fmt::format("servers.dat has an unknown tag id {} at offset {}", tag, pos_ - 1));
    }
  }

 private:
  static std::uint8_t byte(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

  Step discard(std::uint64_t n) {
    auto b = take(n);
    if (!b) return std::unexpected(b.error());
    return {};
  }

  Read<std::int32_t> length(std::int32_t max) {
    auto n = i32();
    // A non-negative count above max is rejected as well. The offset reported is where the four
    // length bytes began.
    if (!n) return n;
    if (*n < 0 || *n > max)
      return std::unexpected(fmt::format("servers.dat has a bad length {} at offset {}", *n, pos_ - 4));
    return n;
  }

  Step skip_array(std::uint64_t width) {
    auto n = length(INT32_MAX);
    if (!n) return std::unexpected(n.error());
    // A width of at most 8 times INT32_MAX fits in 64 bits. take then refuses any total larger
    // than what is left, without looping.
    return discard(width * static_cast<std::uint64_t>(*n));
  }

  Step skip_list(int depth) {
    auto element = u8();
    if (!element) return std::unexpected(element.error());
    auto count = length(kMaxSkippedListCount);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) return {};
    // The depth check applies only when there are elements, so an empty list at the limit passes.
    if (depth + 1 > kMaxDepth)
      return std::unexpected(fmt::format("servers.dat nests deeper than {} levels at offset {}", kMaxDepth, pos_));
    // Fixed-width elements (End included, which has none) go in one step: a list of
    // 100,000 empty elements must cost no more than its six bytes.
    if (auto width = fixed_width(*element)) return discard(*width * static_cast<std::uint64_t>(*count));
    // Every other element consumes at least one byte, so this loop is bounded by the input.
    for (std::int32_t i = 0; i < *count; ++i)
      if (auto s = skip(*element, depth + 1); !s) return s;
    return {};
  }

  Step skip_compound(int depth) {
    while (true) {
      auto tag = u8();
      if (!tag) return std::unexpected(tag.error());
      // The End tag closes the compound and carries no name.
      if (*tag == kEnd) return {};
      if (auto name = raw_string(); !name) return std::unexpected(name.error());
      // Members sit one level below their compound, so depth grows only with real nesting.
      if (auto s = skip(*tag, depth + 1); !s) return s;
    }
  }

  std::string_view data_;
  std::size_t pos_ = 0;
};

// Decompresses a gzip stream up to `limit` bytes of output; past that, or for a stream
// that is broken, cut short or fails its checksum, the reason.
Read<std::string> gunzip(std::string_view in, std::size_t limit) {
  z_stream zs{};
  // 16 + MAX_WBITS makes zlib expect a gzip header and trailer, so the checksum is verified.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::unexpected("servers.dat: gzip could not start");
  // Calls inflateEnd on every return path once the stream has started.
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&zs};
  // zlib's input pointer is non-const, but inflate only reads through it. The input is at most 8
  // MiB, so its size fits in uInt.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  std::array<char, 64 * 1024> buf;
  while (true) {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = static_cast<uInt>(buf.size());
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = buf.size() - zs.avail_out;
    // Checked before appending, so the output never grows past limit, even by one 64 KiB chunk.
    if (out.size() + produced > limit)
      return std::unexpected(fmt::format("servers.dat decompresses to more than {} bytes", limit));
    out.append(buf.data(), produced);
    if (rc == Z_STREAM_END) return out;
    // No progress is possible in either case: Z_BUF_ERROR, or Z_OK with all input used and nothing
    // produced. The stream ended before its trailer.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_in == 0 && produced == 0))
      return std::unexpected("servers.dat: the gzip stream is cut short");
    if (rc != Z_OK)
      return std::unexpected(fmt::format("servers.dat: the gzip stream is damaged ({})", zs.msg ? zs.msg : "error"));
  }
}

// One element of the server list judged by its "name" and "ip".
std::optional<ServerRef> community_server(std::string_view name, std::string_view ip) {
  const std::string_view address = paths::trim_white_space(ip);
  // The length is bounded before splitting, so the host test never sees more than 260 bytes.
  if (address.empty() || address.size() > kMaxAddressBytes) return std::nullopt;
  // "play.x.d:25565" gives the host "play.x.d" and port 25565. Without a valid port, the whole
  // address stays the host and is judged as one.
  const auto [found, port] = text::split_host_port(address);
  const std::string_view host = text::strip_trailing_dots(paths::trim_white_space(found));
  if (!text::is_plain_host(host) || !is_community_host(host)) return std::nullopt;
  std::string_view shown = paths::trim_white_space(name);
  // A blank name is replaced by the default, so the page always has a label.
  if (shown.empty()) shown = kDefaultServerName;
  return ServerRef{std::string(paths::first_chars(shown, kMaxNameChars)), std::string(host), port};
}

Read<std::optional<ServerRef>> first_server(NbtReader& r) {
  auto element = r.u8();
  if (!element) return std::unexpected(element.error());
  auto count = r.i32();
  if (!count) return std::unexpected(count.error());
  // The list must hold compounds, and between 1 and 500 of them. Otherwise the result is none, and
  // the rest of the document is not read.
  if (*element != kCompound || *count < 1 || *count > kMaxServers) return std::nullopt;
  for (std::int32_t i = 0; i < *count; ++i) {
    std::string name, ip;
    while (true) {
      auto tag = r.u8();
      if (!tag) return std::unexpected(tag.error());
      if (*tag == kEnd) break;
      auto key = r.raw_string();
      if (!key) return std::unexpected(key.error());
      // Only String-tagged "name" and "ip" are read. The same key under another tag is skipped,
      // and a repeated key keeps its last value.
      if (*tag == kString && (*key == "name" || *key == "ip")) {
        auto value = r.raw_string();
        if (!value) return std::unexpected(value.error());
        (*key == "name" ? name : ip) = paths::to_valid_utf8(*value);
      } else if (auto s = r.skip(*tag, 1); !s) {
        return std::unexpected(s.error());
      }
    }
    // Judged once the element's End tag is read. The first element that passes returns at once,
    // and the later ones are never read.
    if (auto server = community_server(name, ip)) return server;
  }
  return std::nullopt;
}

Read<std::optional<ServerRef>> parse_document(std::string_view doc) {
  NbtReader r(doc);
  auto root = r.u8();
  if (!root) return std::unexpected(root.error());
  if (*root != kCompound) return std::unexpected(fmt::format("servers.dat: the root tag is {}, not a compound", *root));
  // The root's name is read and ignored.
  if (auto name = r.raw_string(); !name) return std::unexpected(name.error());
  while (true) {
    auto tag = r.u8();
    if (!tag) return std::unexpected(tag.error());
    // The root closed without a "servers" list, so there is no server, and no error.
    if (*tag == kEnd) return std::nullopt;
    auto key = r.raw_string();
    if (!key) return std::unexpected(key.error());
    // Only a List named "servers" is taken; a "servers" key of any other type is skipped like any
    // other.
    if (*tag == kList && *key == "servers") return first_server(r);
    if (auto s = r.skip(*tag, 1); !s) return std::unexpected(s.error());
  }
}

}  // namespace

std::expected<std::optional<ServerRef>, std::string> parse_servers_dat(std::string_view bytes) {
  // Empty input is an error here, unlike an empty list.
  if (bytes.empty()) return std::unexpected("servers.dat is empty");
  if (bytes.size() > kServersDatMaxBytes)
    return std::unexpected(fmt::format("servers.dat is larger than {} bytes", kServersDatMaxBytes));
  // These are the gzip magic bytes 1F 8B; any other start is read as uncompressed NBT.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
      static_cast<unsigned char>(bytes[1]) == 0x8B) {
    // The decompressed output is capped at the same 8 MiB as the input.
    auto plain = gunzip(bytes, kServersDatMaxBytes);
    if (!plain) return std::unexpected(plain.error());
    return parse_document(*plain);
  }
  return parse_document(bytes);
}

std::optional<ServerRef> read_servers_dat(std::string_view bytes) {
  auto r = parse_servers_dat(bytes);
  // Both an error and "no server" come out as none.
  return r ? *r : std::nullopt;
}

std::optional<ServerRef> read_servers_dat_file(const std::filesystem::path& path) {
  // The bound is applied while reading, so an oversized file is refused without being loaded.
  auto bytes = fsutil::read_file_bounded(path, kServersDatMaxBytes);
  return bytes ? read_servers_dat(*bytes) : std::nullopt;
}

}  // namespace vexa::catalog
