#pragma once
// The frame every record reader of this module shares: check the shape, read the
// fields in declaration order, keep the first failure.
#include <string_view>
#include <utility>

#include "json/strict.h"

namespace vexa::mc_version::detail {

enum class Shape {
  object,           // version files give their records as objects only
  object_or_array,  // Mojang's manifest and asset index also allow their values in order
};

template <class T, class Fields>
json::ReadResult<T> read_record(const json::Value& v, std::string_view name, Shape shape, Fields&& fields) {
  if (shape == Shape::object && !v.is_object()) return std::unexpected(json::not_a_record(v, name));
  json::Record r(v, name);
  T out;
  std::forward<Fields>(fields)(r, out);
  return r.finish(std::move(out));
}

}  // namespace vexa::mc_version::detail
