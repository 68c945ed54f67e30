#pragma once
// The one way records are read from JSON that comes from outside or from disk:
// a key given twice is refused anywhere in the document, nothing but white space may
// follow the value, values must have their field's JSON type (no conversion between
// strings, numbers and booleans), unsigned integers must be whole, non-negative and fit
// their width, null is accepted only for optional fields, defaults apply only when a
// key is absent, and a missing required key is named (the first in declaration order).
// A record may also be given as an array of its values in field order (no more values
// than it has fields).
//
// Some formats refuse a repeated key only where a record lists it, while a map keeps the
// later of two equal keys and skipped values may repeat keys freely. Parsing with
// RepeatedKeys::keep_last gives that: the later value wins, and the names repeated in
// each object are remembered there so that records still refuse their own repeated keys.
// The reader keeps that note under a key that no document can contain (it is not UTF-8).
//
// Reading takes time and memory in proportion to the text, and arrays and objects may
// nest at most kMaxNesting deep: every consumer of a document may then walk it
// recursively without running out of stack.
//
// A record type T makes itself readable with a static member
//   static json::ReadResult<T> read_json(const json::Value& v);
// usually written with json::Record:
//   json::Record r(v, "struct ServerRef");
//   ServerRef s;
//   r.required("name", s.name).required("host", s.host).optional("port", s.port);
//   return r.finish(std::move(s));
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/flat_map.h"

namespace vexa::json {

// Input documents keep each object's members sorted by key, as a map would (flat_map.h):
// lookups stay logarithmic even for hostile objects with millions of keys. Writers build
// ordered_json instead.
using Value = nlohmann::basic_json<FlatMap>;

// A reading failure: what went wrong and where ("loader.version", "files[3].path"). The
// description is Russian, for the player who reads it inside the launcher's messages;
// errors.cpp words every one of them. A record is named there in the player's words
// ("описание загрузчика") and a number by its range; the type's name ("internally tagged
// enum Loader", "u32") goes to the log when the failure is made (set_record_report).
struct ReadError {
  enum class Kind : std::uint8_t {
    syntax,           // the text is not one JSON document; `what` names line and column
    missing_field,    // `field` is absent
    duplicate_field,  // `field` is given twice
    null_value,       // null where a value is needed
    invalid_type,
    invalid_value,  // a number out of its field's range
    unknown_variant,
    invalid_length,
  };

  std::string what;  // the description on its own, without the path
  std::string path;
  Kind kind = Kind::syntax;
  std::string field;  // the key of a missing or repeated member, as printed

  // The description with the member's place: "нет обязательного поля «files[0].size»",
  // "поле «size»: …".
  std::string text() const;
  // The same error one level further out, under `key` or at array index `index`.
  ReadError under(std::string_view key) const;
  ReadError at_index(std::size_t index) const;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

enum class RepeatedKeys {
  refuse,     // a key given twice in any object fails the whole document
  keep_last,  // the later value wins; a record refuses a repeat of a key it lists
};

// How deep arrays and objects may nest; real files stay within a few levels.
inline constexpr std::size_t kMaxNesting = 512;

// Parses one whole document; a raw NUL byte anywhere is a syntax error. The description
// of a syntax error names line and column and never carries raw input bytes.
ReadResult<Value> parse_strict(std::string_view text, RepeatedKeys repeated = RepeatedKeys::refuse);

// The entry under which a keep_last parse notes an object's repeated keys. Maps skip it
// and raw values are handed out without it.
bool is_repeat_note(std::string_view key);
// A copy of a value without the notes of a keep_last parse.
Value without_repeat_notes(const Value& v);

// How a value appears in a failure text: "строка «x»", "целое число «-1»", "null",
// "объект"...
std::string describe(const Value& v);

// The JSON kinds a value can be asked to have.
enum class Expected : std::uint8_t { boolean, string, number, sequence, map };

ReadError invalid_type(const Value& got, Expected expected);
// A value that should have been the record (or tagged union) of the type name `record`,
// e.g. "struct PackInfoJson".
ReadError not_a_record(const Value& got, std::string_view record);
ReadError missing_field(std::string_view key);
ReadError duplicate_field(std::string_view key);
ReadError unknown_variant(std::string_view got, const std::vector<std::string_view>& accepted);
// A record given as an array holds more values than `record` has room for.
ReadError too_many_values(std::size_t got, std::size_t most, std::string_view record);
// An object that fits none of the forms of a union without a tag: each form is the set of
// text members it needs.
ReadError no_variant_matched(std::string_view record, const std::vector<std::vector<std::string_view>>& forms);

// Where a failure that stands for a type goes with the type's name (the application's
// log), once, as the failure is made; nothing receives it until this is called.
void set_record_report(std::function<void(const std::string& line)> receiver);

// The description of an exception of nlohmann's library (a text it could not read, a
// value it could not write), in the words of the reader's own descriptions.
std::string describe_exception(const nlohmann::json::exception& e);

// A value-less variant of an enumeration, given by its name: a string, or an object whose
// only member is the name with null as its value. The index of the name in `names`.
ReadResult<std::size_t> read_unit_variant(const Value& v, const std::vector<std::string_view>& names);

template <class T, class = void>
struct Reader;

template <class T>
concept Readable = requires(const Value& v) {
  { Reader<T>::read(v) } -> std::same_as<ReadResult<T>>;
};

template <class T>
ReadResult<T> read(const Value& v) {
  return Reader<T>::read(v);
}

// parse_strict followed by reading the record.
template <class T>
ReadResult<T> read_text(std::string_view text, RepeatedKeys repeated = RepeatedKeys::refuse) {
  auto doc = parse_strict(text, repeated);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return Reader<T>::read(*doc);
}

// Reads a text as T and gives the failure as one line of text (for read_json_if_present).
template <class T>
std::expected<T, std::string> read_text_described(std::string_view text) {
  auto r = read_text<T>(text);
  if (!r) return std::unexpected(r.error().text());
  return std::move(*r);
}

// ---- readers of the basic types ----

template <>
struct Reader<bool> {
  static ReadResult<bool> read(const Value& v);
};

template <>
struct Reader<std::string> {
  static ReadResult<std::string> read(const Value& v);
};

template <>
struct Reader<double> {
  static ReadResult<double> read(const Value& v);
};

template <>
struct Reader<Value> {
  static ReadResult<Value> read(const Value& v) { return without_repeat_notes(v); }
};

namespace detail {
// Integers of `bits` bits; a failure names their range.
ReadResult<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, int bits);
ReadResult<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, int bits);
}  // namespace detail

template <class T>
struct Reader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static ReadResult<T> read(const Value& v) {
    constexpr int bits = 8 * sizeof(T);
    if constexpr (std::is_unsigned_v<T>) {
      auto r = detail::read_unsigned(v, std::numeric_limits<T>::max(), bits);
      if (!r) return std::unexpected(std::move(r.error()));
      return static_cast<T>(*r);
    } else {
      auto r = detail::read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), bits);
      if (!r) return std::unexpected(std::move(r.error()));
      return static_cast<T>(*r);
    }
  }
};

template <class T>
struct Reader<std::optional<T>> {
  static ReadResult<std::optional<T>> read(const Value& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Reader<T>::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>(std::move(*r));
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static ReadResult<std::vector<T>> read(const Value& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, Expected::sequence));
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto r = Reader<T>::read(v[i]);
      if (!r) return std::unexpected(r.error().at_index(i));
      out.push_back(std::move(*r));
    }
    return out;
  }
};

template <class T, class Compare>
struct Reader<std::map<std::string, T, Compare>> {
  static ReadResult<std::map<std::string, T, Compare>> read(const Value& v) {
    if (!v.is_object()) return std::unexpected(invalid_type(v, Expected::map));
    std::map<std::string, T, Compare> out;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (is_repeat_note(it.key())) continue;
      auto r = Reader<T>::read(it.value());
      if (!r) return std::unexpected(r.error().under(it.key()));
      out.emplace(it.key(), std::move(*r));
    }
    return out;
  }
};

// Record types read themselves.
template <class T>
struct Reader<T, std::void_t<decltype(T::read_json(std::declval<const Value&>()))>> {
  static ReadResult<T> read(const Value& v) { return T::read_json(v); }
};

// ---- records ----

// Reads the fields of one record, in declaration order, from an object or from an
// array of its values in that order. The first failure is kept; a wrong type anywhere
// wins over a missing key, as a reader that meets the keys in turn would report it.
class Record {
 public:
  // `name` is the record's type name, e.g. "struct PackInfoJson"; failures give the
  // player its words instead (errors.cpp).
  Record(const Value& v, std::string_view name);

  // The key must be there with a value of T's type.
  template <class T>
  Record& required(std::string_view key, T& out) {
    return field<T>(key, out, Kind::required);
  }
  // Absent or null reads as none.
  template <class T>
  Record& optional(std::string_view key, std::optional<T>& out) {
    return field<std::optional<T>>(key, out, Kind::optional);
  }
  // Absent takes the default (already in `out`); null is refused unless T is optional.
  template <class T>
  Record& defaulted(std::string_view key, T& out) {
    return field<T>(key, out, Kind::defaulted);
  }
  // A required field read by a function of the caller's (tagged unions and the like).
  template <class T, class F>
  Record& required_with(std::string_view key, T& out, F&& read_fn) {
    const Value* v = next(key);
    if (!v) {
      note_missing(key);
      return *this;
    }
    ReadResult<T> r = read_fn(*v);
    if (!r) note_error(r.error().under(key));
    else if (ok()) out = std::move(*r);
    return *this;
  }
  // An optional field (absent or null → none) read by a function of the caller's.
  template <class T, class F>
  Record& optional_with(std::string_view key, std::optional<T>& out, F&& read_fn) {
    const Value* v = next(key);
    if (!v || v->is_null()) return *this;
    ReadResult<T> r = read_fn(*v);
    if (!r) note_error(r.error().under(key));
    else if (ok()) out = std::move(*r);
    return *this;
  }

  // The raw value of a key, or null when absent; counts as one field of the record.
  const Value* raw(std::string_view key) { return next(key); }

  bool ok() const { return !error_ && !missing_; }
  std::expected<void, ReadError> status() const;

  template <class T>
  ReadResult<T> finish(T value) const {
    auto s = status();
    if (!s) return std::unexpected(s.error());
    return value;
  }

 private:
  enum class Kind { required, optional, defaulted };

  template <class T>
  Record& field(std::string_view key, T& out, Kind kind) {
    const Value* v = next(key);
    if (!v) {
      if (kind == Kind::required) note_missing(key);
      return *this;
    }
    auto r = Reader<T>::read(*v);
    if (!r) note_error(r.error().under(key));
    else if (ok()) out = std::move(*r);
    return *this;
  }

  const Value* next(std::string_view key);
  void note_missing(std::string_view key);
  void note_error(ReadError err);

  const Value* value_;
  std::string name_;
  std::size_t index_ = 0;
  std::optional<ReadError> error_;
  std::optional<std::string> missing_;
};

}  // namespace vexa::json
