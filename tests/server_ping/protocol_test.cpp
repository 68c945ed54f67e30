// VarInts, chat components, formatting codes and the status document, without a network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_ping/protocol.h"
#include "server_ping/status.h"
#include "server_ping/varint.h"

namespace vexa::server_ping {
namespace {

// Each case is written after a one-byte prefix and read back from offset 1, so the offset is
// honoured. The encoding holds seven bits per byte, low bits first, with the high bit set on every
// byte but the last: 128 becomes 0x80 then 0x01. Negative values always take the full five bytes.
TEST(VarInt, WritesAndReadsEveryWidth) {
  struct Case {
    std::int32_t value;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {0, std::string(1, '\0')},
      {1, "\x01"},
      {127, "\x7f"},
      {128, "\x80\x01"},
      {25565, "\xdd\xc7\x01"},
      {2097151, "\xff\xff\x7f"},
      {2147483647, "\xff\xff\xff\xff\x07"},
      {-1, "\xff\xff\xff\xff\x0f"},
      {-2147483647 - 1, "\x80\x80\x80\x80\x08"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    write_varint(out, c.value);
    EXPECT_EQ(out, "x" + c.bytes) << c.value;
    auto read = read_varint(out, 1);
    ASSERT_TRUE(read) << c.value;
    EXPECT_EQ(read->value, c.value);
    EXPECT_EQ(read->size, c.bytes.size());
    // Dropping the final byte leaves a high bit that promises more, so every truncated encoding
    // must report incomplete rather than yield a shorter value.
    EXPECT_EQ(read_varint(out.substr(0, out.size() - 1), 1).error(), VarIntError::incomplete) << c.value;
  }
  // Six bytes that still carry the continuation bit go past the five-byte limit of a 32-bit VarInt
  // and give too_long, not incomplete. An empty buffer is incomplete.
  EXPECT_EQ(read_varint("\x80\x80\x80\x80\x80\x01", 0).error(), VarIntError::too_long);
  EXPECT_EQ(read_varint("", 0).error(), VarIntError::incomplete);
}

// The whole answer is two packets back to back: 1 length byte plus the 15-byte handshake, then the
// status request as \x01\x00 (length 1, id 0), for 18 bytes. Only the port is a fixed-width
// big-endian pair rather than a VarInt.
TEST(StatusRequest, HandshakeThenStatusRequest) {
  // Length 15: id 0, protocol -1 (5 bytes), host length and "a.b.c", port 25565, next state 1.
  EXPECT_EQ(status_request("a.b.c", 25565), std::string("\x0f\x00\xff\xff\xff\xff\x0f\x05"
                                                        "a.b.c"
                                                        "\x63\xdd\x01"
                                                        "\x01\x00",
                                                        18));
}

// The packet is length 9, then id 0, a string length of 7 and the 7-byte JSON, so 1 + 1 + 7 = 9.
// Every strict prefix, the empty one included, must stay incomplete, and bytes after a whole
// packet are left unread.
TEST(StatusAnswer, TakenOnlyWhenWhole) {
  const std::string json = R"({"a":1})";
  const std::string packet = std::string("\x09\x00\x07", 3) + json;
  for (std::size_t n = 0; n < packet.size(); ++n)
    EXPECT_EQ(take_status_answer(packet.substr(0, n)).state, TakenAnswer::State::incomplete) << n;
  auto whole = take_status_answer(packet + "trailing");
  ASSERT_EQ(whole.state, TakenAnswer::State::done);
  EXPECT_EQ(whole.document["a"], 1);
  // A negative length can never be met: the answer waits for the cap, the close or the time-out.
  EXPECT_EQ(take_status_answer("\xff\xff\xff\xff\x0f" + json).state, TakenAnswer::State::incomplete);
}

// Strings are taken as they are. Objects give their text, or else translate, followed by their
// extra list in order, and arrays join their items. A non-string text falls through to translate,
// but a string text wins even when empty. An extra that is not a list, numbers and null add
// nothing.
TEST(ChatComponent, PlainTextOfEveryForm) {
  struct Case {
    const char* json;
    const char* text;
  };
  const std::vector<Case> cases = {
      {R"("plain")", "plain"},
      {R"({"text":"A","extra":[{"text":"B","bold":true},"C",["D"]]})", "ABCD"},
      {R"([{"text":"x"},"y",{"translate":"key.name"}])", "xykey.name"},
      {R"({"text":5,"translate":"t"})", "t"},
      {R"({"text":"","translate":"ignored"})", ""},
      {R"({"extra":"not a list"})", ""},
      {"42", ""},
      {"null", ""},
      // Depth 8 is still read; depth 9 adds nothing.
      {R"([[[[[[[["8"]]]]]]]])", "8"},
      {R"([[[[[[[[["9"]]]]]]]]])", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_component_text(json::Value::parse(c.json)), c.text) << c.json;
}

// A § followed by a formatting character, in either case, is dropped together with that character;
// a § before anything else, or at the very end, stays. In §§aa the first § precedes another § and
// stays, and the second takes one a with it. Runs of white space, including tab, newline, no-break
// and ideographic spaces, become one space, and both ends are trimmed.
TEST(ChatComponent, CleanedOfCodesAndWhiteSpace) {
  struct Case {
    const char* raw;
    const char* clean;
  };
  const std::vector<Case> cases = {
      {"§aЗелёный §lмир\n§r§7второй   строкой ", "Зелёный мир второй строкой"},
      {"§A§K§X§Rupper", "upper"},
      {"§z stays §", "§z stays §"},
      {"§§aa", "§a"},
      {"\u3000wide\u00a0blank\t", "wide blank"},
      {"§6§l", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_motd(c.raw), c.clean) << c.raw;
}

TEST(StatusDocument, CountsVersionAndMotdWhereGiven) {
  // The latency argument, 12, is passed straight into the result.
  auto status = [](const char* doc) { return status_from_document(json::Value::parse(doc), 12); };

  // A max of 4294967301 is 2^32 + 5 and comes out as 5, so the count is kept modulo 2^32. The
  // version and the description lose their codes, and extra is appended to text.
  auto full = status(R"({"players":{"online":3,"max":4294967301},"version":{"name":"§6Paper 1.20.1"},)"
                     R"("description":{"text":"§aHi","extra":[" there"]}})");
  EXPECT_EQ(to_json(full).dump(),
            R"({"online":true,"playersOnline":3,"playersMax":5,"version":"Paper 1.20.1","motd":"Hi there",)"
            R"("latencyMs":12,"error":null})");

  // Each field that does not fit becomes nullopt while online stays true: a negative count, a
  // count written as 2.0, a version that cleans to nothing, and an empty description. The same
  // result follows when version is a bare string or the document is not an object.
  auto bare = status(R"({"players":{"online":-1,"max":2.0},"version":{"name":"§6§l"},"description":""})");
  EXPECT_EQ(bare, (ServerStatus{true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 12, std::nullopt}));
  EXPECT_EQ(status(R"({"version":"1.20"})"), bare);
  EXPECT_EQ(status("[1,2]"), bare);

  // A failure carries only its error. Online is false, and every other member, latency included,
  // is null.
  EXPECT_EQ(to_json(ServerStatus::failure("E")).dump(),
            R"({"online":false,"playersOnline":null,"playersMax":null,"version":null,"motd":null,)"
            R"("latencyMs":null,"error":"E"})");
}

}  // namespace
}  // namespace vexa::server_ping
