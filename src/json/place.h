#pragma once
// Where a byte of a text stands, said as the text's author finds it in an editor.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vexa::json {

// Line and column (from 1) of the byte at `index` as an editor shows them: each line feed
// starts a new line, columns count characters (a byte that begins none counts as one),
// and a byte order mark before the first line is not counted.
std::pair<std::size_t, std::size_t> place_of(std::string_view text, std::size_t index);

// "строка 2, столбец 9: {problem}".
std::string placed(std::size_t line, std::size_t column, std::string_view problem);
// The same at the place of the byte at `index` of `text`.
std::string placed_at(std::string_view text, std::size_t index, std::string_view problem);

}  // namespace vexa::json
