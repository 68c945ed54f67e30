#include "json/strict.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace vexa::json {

namespace {

// Thrown from the parser callback to stop at the first repeated key.
struct DuplicateKey {
  std::string key;
};

// Thrown when a document itself uses the name under which repeats are noted.
struct ReservedKey {};

// Starts with NUL so that no key of an ordinary document looks like it.
constexpr char kRepeatNoteText[] = "\0repeated-keys";
const std::string kRepeatNote(kRepeatNoteText, sizeof kRepeatNoteText - 1);

// Keeps a failure text printable and free of raw input bytes: the parser's messages
// quote the bytes it stopped at, which may be anything.
std::string printable(std::string_view text, std::size_t limit = 120) {
  std::string out;
  out.reserve(std::min(text.size(), limit) + 3);
  std::size_t count = 0;
  for (unsigned char c : text) {
    if (count++ >= limit) {
      out += "…";
      break;
    }
    if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);
    else out += fmt::format("\\x{:02x}", c);
  }
  return out;
}

std::string parse_error_text(const nlohmann::json::parse_error& e) {
  std::string_view what = e.what();
  // "[json.exception.parse_error.101] parse error at line 1, column 3: ..." → from "parse error".
  if (auto pos = what.find("] "); pos != std::string_view::npos) what.remove_prefix(pos + 2);
  return printable(what, 400);
}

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

ReadResult<Value> parse_strict(std::string_view text, RepeatedKeys repeated) {
  struct OpenObject {
    std::unordered_set<std::string> seen;
    std::vector<std::string> repeated;
  };
  // One entry per open object, innermost last.
  std::vector<OpenObject> open;
  const bool keep_last = repeated == RepeatedKeys::keep_last;
  auto callback = [&open, keep_last](int /*depth*/, nlohmann::json::parse_event_t event,
                                     Value& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
        open.emplace_back();
        break;
      case E::object_end:
        if (open.empty()) break;
        if (!open.back().repeated.empty()) parsed[kRepeatNote] = std::move(open.back().repeated);
        open.pop_back();
        break;
      case E::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (open.empty()) break;
        if (keep_last && key == kRepeatNote) throw ReservedKey{};
        if (open.back().seen.insert(key).second) break;
        if (!keep_last) throw DuplicateKey{key};
        auto& names = open.back().repeated;
        if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(key);
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return Value::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                        /*ignore_comments=*/false);
  } catch (const DuplicateKey& d) {
    return std::unexpected(ReadError{fmt::format("duplicate field `{}`", printable(d.key, 80)), {}});
  } catch (const ReservedKey&) {
    return std::unexpected(ReadError{fmt::format("reserved key `{}`", printable(kRepeatNote)), {}});
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(ReadError{parse_error_text(e), {}});
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(ReadError{printable(e.what(), 400), {}});
  }
}

bool is_repeat_note(std::string_view key) { return key == kRepeatNote; }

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

ReadError missing_field(std::string_view key) {
  return ReadError{fmt::format("missing field `{}`", key), {}};
}

ReadError unknown_variant(std::string_view got, const std::vector<std::string_view>& accepted) {
  std::string list;
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (i) list += ", ";
    list += fmt::format("`{}`", accepted[i]);
  }
  return ReadError{fmt::format("unknown variant `{}`, expected one of {}", printable(got, 80), list),
                   {}};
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

ReadResult<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max,
                                     std::string_view name) {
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
  if (auto note = value_->find(kRepeatNote); note != value_->end()) {
    for (const auto& name : *note) {
      if (name.get_ref<const std::string&>() == key) {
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
    return std::unexpected(ReadError{
        fmt::format("invalid length {}, expected fewer elements in array", value_->size()), {}});
  if (missing_) {
    if (value_->is_array())
      return std::unexpected(ReadError{
          fmt::format("invalid length {}, expected {}", value_->size(), name_), {}});
    return std::unexpected(missing_field(*missing_));
  }
  return {};
}

}  // namespace vexa::json
