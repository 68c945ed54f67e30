#pragma once
// Small UTF-8 helpers for texts that come from the page or from stored files.
#include <cstddef>
#include <string>
#include <string_view>

namespace vexa::storage {

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// Number of Unicode scalar values in a UTF-8 text (bytes that start a character).
std::size_t utf8_length(std::string_view text);

}  // namespace vexa::storage
