#pragma once
// A record's fields as one table: each key, whether it is required, optional (absent or
// null: none) or defaulted (absent: the member keeps its default), and the member it
// fills, in declaration order. The general reader reads a record by its table; a reader
// that fills records straight from the events of the text (the quick manifest reader)
// looks keys and members up in the same table, so the two can never know different
// members.
//
//   template <>
//   struct json::FieldTable<ServerRef> {
//     static constexpr std::string_view name = "struct ServerRef";
//     static constexpr auto fields = std::tuple{json::required("name", &ServerRef::name),
//                                               json::optional("port", &ServerRef::port)};
//   };
//   ReadResult<ServerRef> ServerRef::read_json(const Value& v) { return json::read_record<ServerRef>(v); }
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/strict.h"

namespace vexa::json {

enum class Presence : std::uint8_t { required, optional, defaulted };

template <class Owner, class T, Presence P>
struct Field {
  using owner_type = Owner;
  using value_type = T;
  static constexpr Presence presence = P;

  std::string_view key;
  T Owner::*member;
};

template <class Owner, class T>
constexpr Field<Owner, T, Presence::required> required(std::string_view key, T Owner::*member) {
  return {key, member};
}
template <class Owner, class T>
constexpr Field<Owner, std::optional<T>, Presence::optional> optional(std::string_view key,
                                                                      std::optional<T> Owner::*member) {
  return {key, member};
}
template <class Owner, class T>
constexpr Field<Owner, T, Presence::defaulted> defaulted(std::string_view key, T Owner::*member) {
  return {key, member};
}

// Specialised for each record that is read by its table, with `name` (how failures name
// the record) and `fields` (a tuple of the fields above).
template <class T>
struct FieldTable;

template <class T>
concept Tabled = requires {
  { FieldTable<T>::name } -> std::convertible_to<std::string_view>;
  FieldTable<T>::fields;
};

template <Tabled T>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_const_t<decltype(FieldTable<T>::fields)>>;

// Calls f(field) for each field of T's table, in order.
template <Tabled T, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, FieldTable<T>::fields);
}

// The position of `key` in T's table, or -1.
template <Tabled T>
int field_index(std::string_view key) {
  int found = -1;
  int i = 0;
  std::apply([&](const auto&... field) { (void)((field.key == key ? (found = i, true) : (++i, false)) || ...); },
             FieldTable<T>::fields);
  return found;
}

// f(field) for the field at `index` of T's table; false when there is none.
template <Tabled T, class F>
bool with_field(int index, F&& f) {
  bool result = false;
  int i = 0;
  std::apply([&](const auto&... field) { (void)((i++ == index ? (result = f(field), true) : false) || ...); },
             FieldTable<T>::fields);
  return result;
}

// One bit per required field, by position.
template <Tabled T>
constexpr std::uint64_t required_fields() {
  static_assert(field_count<T> <= 64);
  std::uint64_t bits = 0;
  std::size_t i = 0;
  for_each_field<T>([&](const auto& field) {
    if (field.presence == Presence::required) bits |= std::uint64_t{1} << i;
    ++i;
  });
  return bits;
}

// Reads a record by its table: from an object, or from an array of its values in field
// order (json::Record's rules).
template <Tabled T>
ReadResult<T> read_record(const Value& v) {
  Record r(v, FieldTable<T>::name);
  T out;
  for_each_field<T>([&](const auto& field) {
    constexpr Presence presence = std::remove_cvref_t<decltype(field)>::presence;
    auto& member = out.*field.member;
    if constexpr (presence == Presence::required) r.required(field.key, member);
    else if constexpr (presence == Presence::optional) r.optional(field.key, member);
    else r.defaulted(field.key, member);
  });
  return r.finish(std::move(out));
}

}  // namespace vexa::json
