#include "json/fast_reader.h"

#include <locale.h>

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace vexa::json::detail {

namespace {

bool in(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

}  // namespace

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lead-byte ranges reject overlong forms (C0, C1, E0 with a second byte below A0, F0 below
// 90), surrogates (ED above 9F) and anything past U+10FFFF (F4 above 8F, F5 and up); for example
// ED A0 80 gives 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  const std::size_t left = static_cast<std::size_t>(end - p);
  // Checking `left` makes a sequence cut short by the end of the text give 0 instead of reading
  // past it.
  auto cont = [&](std::size_t i) { return i < left && in(p[i], 0x80, 0xBF); };
  if (in(c, 0xC2, 0xDF)) return cont(1) ? 2 : 0;
  if (c == 0xE0) return left > 1 && in(p[1], 0xA0, 0xBF) && cont(2) ? 3 : 0;
  if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return left > 1 && in(p[1], 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return left > 1 && in(p[1], 0x90, 0xBF) && cont(2) && cont(3) ? 4 : 0;
  if (in(c, 0xF1, 0xF3)) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return left > 1 && in(p[1], 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// For example, U+00E9: 0xC0|(0xE9>>6) = C3, then 0x80|(0xE9&0x3F) = A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

double to_double(const char* first, const char* last) {
  // from_chars rounds as strtod does; it gives up only out of range, where strtod's
  // answer (zero, or infinity) is the one nlohmann's reader has.
  double value = 0;
  if (auto [end, ec] = std::from_chars(first, last, value); ec == std::errc() && end == last) return value;
  // The C locale is created once; strtod_l needs a NUL-terminated copy, hence `token`.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string token(first, last);
  return strtod_l(token.c_str(), nullptr, c_locale);
}

}  // namespace vexa::json::detail
