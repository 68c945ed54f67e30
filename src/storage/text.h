#pragma once
// Small UTF-8 helpers for texts that come from the page or from stored files.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vexa::storage {

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// Number of Unicode scalar values in a UTF-8 text (bytes that start a character).
std::size_t utf8_length(std::string_view text);

// A path as UTF-8 text; byte sequences that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace vexa::storage
