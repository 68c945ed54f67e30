#include "json/strict.h"

#include "json/builder.h"
#include "json/errors.h"
#include "json/fast_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vexa::json {

namespace {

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
    ReadError fault;
    fault.what = describe_exception(e);
    return std::unexpected(std::move(fault));
  }
  // nlohmann's reader takes a NUL byte for the end of the text and reads nothing after
  // it: a document followed by a NUL and anything at all would pass as the document
  // alone. Whatever it made of the text from the NUL on is therefore about the NUL.
  if (const auto nul = text.find('\0');
      nul != std::string_view::npos && (taken || (!builder.too_deep() && builder.error_position() > nul))) {
    return std::unexpected(nul_fault(text, nul));
  }
  if (taken) return builder.take_root();
  if (builder.too_deep()) return std::unexpected(too_deep_fault(text, too_deep_index(text)));
  if (!builder.reader_fault().empty())
    return std::unexpected(
        syntax_fault(builder.reader_fault(), builder.reader_token(), text, builder.error_position()));
  return std::unexpected(builder.take_error());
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

ReadResult<std::size_t> read_unit_variant(const Value& v, const std::vector<std::string_view>& names) {
  std::string name;
  if (v.is_string()) {
    name = v.get<std::string>();
  } else if (v.is_object()) {
    auto plain = without_repeat_notes(v);
    if (plain.size() != 1 || !plain.begin().value().is_null()) return std::unexpected(detail::not_a_variant(v, names));
    name = plain.begin().key();
  } else {
    return std::unexpected(detail::not_a_variant(v, names));
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    if (name == names[i]) return i;
  return std::unexpected(unknown_variant(name, names));
}

ReadResult<bool> Reader<bool>::read(const Value& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, Expected::boolean));
  return v.get<bool>();
}

ReadResult<std::string> Reader<std::string>::read(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, Expected::string));
  return v.get<std::string>();
}

ReadResult<double> Reader<double>::read(const Value& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, Expected::number));
  return v.get<double>();
}

namespace detail {

ReadResult<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, int bits) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= max) return v.get<std::uint64_t>();
  return std::unexpected(not_an_integer(v, false, bits, 0, max));
}

ReadResult<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, int bits) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(max))
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() >= min && v.get<std::int64_t>() <= max)
    return v.get<std::int64_t>();
  return std::unexpected(not_an_integer(v, true, bits, min, static_cast<std::uint64_t>(max)));
}

}  // namespace detail

Record::Record(const Value& v, std::string_view name) : value_(&v), name_(name) {
  if (!v.is_object() && !v.is_array()) error_ = not_a_record(v, name_);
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
        note_error(duplicate_field(key));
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
    return std::unexpected(too_many_values(value_->size(), index_, name_));
  // In the array form too: the value of that field is not there.
  if (missing_) return std::unexpected(missing_field(*missing_));
  return {};
}

}  // namespace vexa::json
