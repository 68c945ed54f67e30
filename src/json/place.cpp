#include "json/place.h"

#include <fmt/format.h>

#include <algorithm>

#include "json/fast_reader.h"

namespace vexa::json {

std::pair<std::size_t, std::size_t> place_of(std::string_view text, std::size_t index) {
  index = std::min(index, text.size());
  std::size_t line = 1;
  // An editor shows no byte order mark: the first line's columns start after it.
  std::size_t line_start = text.starts_with("\xEF\xBB\xBF") && index >= 3 ? 3 : 0;
  for (std::size_t i = line_start; i < index; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // Columns count characters, as an editor does; a byte that begins no well-formed
  // character counts as one.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  std::size_t column = 1;
  for (std::size_t i = line_start; i < index;) {
    const std::size_t n = p[i] < 0x80 ? 1 : detail::utf8_length(p + i, end);
    i += n == 0 ? 1 : n;
    if (i <= index) ++column;
  }
  return {line, column};
}

std::string placed(std::size_t line, std::size_t column, std::string_view problem) {
  return fmt::format("строка {}, столбец {}: {}", line, column, problem);
}

std::string placed_at(std::string_view text, std::size_t index, std::string_view problem) {
  const auto [line, column] = place_of(text, index);
  return placed(line, column, problem);
}

}  // namespace vexa::json
