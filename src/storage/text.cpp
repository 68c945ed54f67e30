/*
 * Decodes UTF-8 one scalar value at a time so that Unicode white space can be cut from both ends
 * of a text, and counts characters by their lead bytes. Trimming from either end stops at the
 * first sequence that does not decode.
 */
#include "storage/text.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace vexa::storage {

namespace {

// The code point starting at `pos` and its length in bytes; none for an invalid sequence.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view s, std::size_t pos) {
  // Callers keep pos below s.size(); the lead byte's top bits give the length and payload, e.g. C3
  // A9: len 2, cp 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) return std::pair{static_cast<char32_t>(b0), std::size_t{1}};
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + len > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min refuses overlong forms (C0 80 would give 0, below 0x80), as well as UTF-16 surrogates and
  // values past U+10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair{cp, len};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Start of the character that ends just before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
  std::size_t pos = end - 1;
  while (pos > 0 && end - pos < 4 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = decode(text, begin);
    if (!d || !is_white_space(d->first)) break;
    begin += d->second;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    auto d = decode(text, start);
    // The character must end exactly at end, so a stray continuation byte stops the trimming.
    if (!d || start + d->second != end || !is_white_space(d->first)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // Each byte that is not 10xxxxxx counts once; the text is not validated.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace vexa::storage
