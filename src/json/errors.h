#pragma once
// The descriptions of faults in the text itself, each placed by line and column.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/strict.h"

namespace vexa::json::detail {

// nlohmann's reader stopped in `text` after taking `position` bytes, at the token whose
// text it had read so far was `token`, and said why in `reader_text` (its exception's
// what()).
ReadError syntax_fault(std::string_view reader_text, std::string_view token, std::string_view text,
                       std::size_t position);
ReadError nul_fault(std::string_view text, std::size_t index);
ReadError too_deep_fault(std::string_view text, std::size_t index);

// For the readers of the basic types: a value of another kind than `expected`, a value
// that is no integer of `bits` bits from `min` to `max` (the player reads the range, the
// log the width's name, "u32"), and a value that is none of an enumeration's names.
ReadError wrong_type(const Value& got, std::string_view expected);
ReadError not_an_integer(const Value& got, bool is_signed, int bits, std::int64_t min, std::uint64_t max);
ReadError not_a_variant(const Value& got, const std::vector<std::string_view>& names);

// What each record is to the player ("настройки сборки"), by the type name its reader
// gives ("struct PackOverride").
struct RecordWords {
  std::string_view type;
  std::string_view words;
};
std::span<const RecordWords> record_words();

}  // namespace vexa::json::detail
