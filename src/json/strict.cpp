#include "json/strict.h"

#include "json/builder.h"
#include "json/fast_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vexa::json {

namespace {

using detail::printable;

}  // namespace

std::string ReadError::text() const {
  if (path.empty()) return what;
  return fmt::format("{} at `{}`", what, path);
}

ReadError ReadError::under(std::string_view key) const {
  ReadError e = *this;
  std::string k = printable(key, 80);
  if (e.path.empty()) e.path = std::move(k);
  else if (e.path.front() == '[') e.path = k + e.path;
  else e.path = k + "." + e.path;
  return e;
}

ReadError ReadError::at_index(std::size_t index) const {
  ReadError e = *this;
  std::string i = fmt::format("[{}]", index);
  if (e.path.empty()) e.path = std::move(i);
  else if (e.path.front() == '[') e.path = i + e.path;
  else e.path = i + "." + e.path;
  return e;
}

namespace {

// Line and column (from 1) of the byte at `index`, counted as nlohmann's reader counts
// them: bytes, each line feed starting a new line.
std::pair<std::size_t, std::size_t> place_of(std::string_view text, std::size_t index) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, index - line_start + 1};
}

// Where the bracket that opens nesting level kMaxNesting + 1 stands. The parser accepted
// everything before it, so strings and escapes are well formed there.
std::size_t too_deep_index(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

}  // namespace

ReadResult<Value> parse_strict(std::string_view text, RepeatedKeys repeated) {
  {
    detail::DocumentBuilder quick(repeated);
    if (detail::read_fast(text, quick)) return quick.take_root();
  }
  // The quick road stopped: nlohmann's reader decides, and describes what is wrong.
  return detail::parse_described(text, repeated);
}

namespace detail {

ReadResult<Value> parse_described(std::string_view text, RepeatedKeys repeated) {
  DocumentBuilder builder(repeated);
  bool taken = false;
  try {
    taken = Value::sax_parse(text.begin(), text.end(), &builder, Value::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false);
  } catch (const Value::exception& e) {
    return std::unexpected(ReadError{printable(e.what(), 400), {}});
  }
  // nlohmann's reader takes a NUL byte for the end of the text and reads nothing after
  // it: a document followed by a NUL and anything at all would pass as the document
  // alone. Whatever it made of the text from the NUL on is therefore about the NUL.
  if (const auto nul = text.find('\0');
      nul != std::string_view::npos && (taken || (!builder.too_deep() && builder.error_position() > nul))) {
    const auto [line, column] = place_of(text, nul);
    return std::unexpected(ReadError{
        fmt::format("parse error at line {}, column {}: unexpected NUL byte; inside a string write it as \\u0000", line,
                    column),
        {}});
  }
  if (taken) return builder.take_root();
  if (builder.too_deep()) {
    const auto [line, column] = place_of(text, too_deep_index(text));
    return std::unexpected(ReadError{
        fmt::format("parse error at line {}, column {}: nesting deeper than {} levels", line, column, kMaxNesting),
        {}});
  }
  return std::unexpected(ReadError{builder.take_error(), {}});
}

}  // namespace detail

bool is_repeat_note(std::string_view key) { return key == detail::repeat_note_key(); }

Value without_repeat_notes(const Value& v) {
  if (v.is_array()) {
    Value out = Value::array();
    for (const auto& e : v) out.push_back(without_repeat_notes(e));
    return out;
  }
  if (v.is_object()) {
    Value out = Value::object();
    for (auto it = v.begin(); it != v.end(); ++it)
      if (!is_repeat_note(it.key())) out[it.key()] = without_repeat_notes(it.value());
    return out;
  }
  return v;
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_float: {
      std::string s = v.dump();
      if (s.find_first_of(".eE") == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
    case Value::value_t::string:
      return fmt::format("string \"{}\"", printable(v.get_ref<const std::string&>(), 80));
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    default:
      return "value";
  }
}

ReadError invalid_type(const Value& got, std::string_view expected) {
  return ReadError{fmt::format("invalid type: {}, expected {}", describe(got), expected), {}};
}

ReadError invalid_value(const Value& got, std::string_view expected) {
  return ReadError{fmt::format("invalid value: {}, expected {}", describe(got), expected), {}};
}

ReadError missing_field(std::string_view key) { return ReadError{fmt::format("missing field `{}`", key), {}}; }

ReadError unknown_variant(std::string_view got, const std::vector<std::string_view>& accepted) {
  std::string list;
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (i) list += ", ";
    list += fmt::format("`{}`", accepted[i]);
  }
  return ReadError{fmt::format("unknown variant `{}`, expected one of {}", printable(got, 80), list), {}};
}

ReadResult<std::size_t> read_unit_variant(const Value& v, const std::vector<std::string_view>& names) {
  std::string name;
  if (v.is_string()) {
    name = v.get<std::string>();
  } else if (v.is_object()) {
    auto plain = without_repeat_notes(v);
    if (plain.size() != 1 || !plain.begin().value().is_null())
      return std::unexpected(invalid_type(v, "a variant name, or a map with one variant name and null"));
    name = plain.begin().key();
  } else {
    return std::unexpected(invalid_type(v, "a variant name"));
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    if (name == names[i]) return i;
  return std::unexpected(unknown_variant(name, names));
}

ReadResult<bool> Reader<bool>::read(const Value& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

ReadResult<std::string> Reader<std::string>::read(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

ReadResult<double> Reader<double>::read(const Value& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.get<double>();
}

namespace detail {

std::string_view int_name(bool is_signed, int bits) {
  switch (bits) {
    case 8:
      return is_signed ? "i8" : "u8";
    case 16:
      return is_signed ? "i16" : "u16";
    case 32:
      return is_signed ? "i32" : "u32";
    default:
      return is_signed ? "i64" : "u64";
  }
}

ReadResult<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view name) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return std::unexpected(invalid_value(v, name));
    return n;
  }
  if (v.is_number_integer()) return std::unexpected(invalid_value(v, name));  // negative
  return std::unexpected(invalid_type(v, name));
}

ReadResult<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view name) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(max)) return std::unexpected(invalid_value(v, name));
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < min || n > max) return std::unexpected(invalid_value(v, name));
    return n;
  }
  return std::unexpected(invalid_type(v, name));
}

}  // namespace detail

Record::Record(const Value& v, std::string_view name) : value_(&v), name_(name) {
  if (!v.is_object() && !v.is_array()) error_ = invalid_type(v, name_);
}

const Value* Record::next(std::string_view key) {
  const std::size_t index = index_++;
  if (error_) return nullptr;
  if (value_->is_array()) return index < value_->size() ? &(*value_)[index] : nullptr;
  // The note sorts after every key of a document: the object's last member, if any.
  const auto& members = value_->get_ref<const Value::object_t&>();
  if (!members.empty() && is_repeat_note(members.back().first) && members.back().second.is_array()) {
    for (const auto& name : members.back().second) {
      if (name.is_string() && name.get_ref<const std::string&>() == key) {
        note_error(ReadError{fmt::format("duplicate field `{}`", key), {}});
        return nullptr;
      }
    }
  }
  auto it = value_->find(key);
  return it == value_->end() ? nullptr : &*it;
}

void Record::note_missing(std::string_view key) {
  if (!missing_ && !error_) missing_ = std::string(key);
}

void Record::note_error(ReadError err) {
  if (!error_) error_ = std::move(err);
}

std::expected<void, ReadError> Record::status() const {
  if (error_) return std::unexpected(*error_);
  if (value_->is_array() && value_->size() > index_)
    return std::unexpected(
        ReadError{fmt::format("invalid length {}, expected fewer elements in array", value_->size()), {}});
  if (missing_) {
    if (value_->is_array())
      return std::unexpected(ReadError{fmt::format("invalid length {}, expected {}", value_->size(), name_), {}});
    return std::unexpected(missing_field(*missing_));
  }
  return {};
}

}  // namespace vexa::json
