#pragma once
// Builds a document from reading events (nlohmann's SAX interface, which the quick
// reader in fast_reader.h drives too), applying the rules both readers share: a key
// given twice (refused, or the later value kept and the name noted), and the nesting
// limit. Each container's members wait on one stack until the container is complete,
// then move once into storage of their exact size, so the document holds no spare
// capacity, and every key is checked against its object as it is read.
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict.h"

namespace vexa::json::detail {

// The key under which a keep_last parse notes an object's repeated names.
std::string_view repeat_note_key();
// A failure text made printable: its characters as they are, but for those that show
// nothing or would change how the message is shown, and bytes that are not UTF-8, which
// are written as escapes ("\u202e" as in JSON, "\xff"); at most `limit` characters, then "…".
// No raw input byte that is not a visible character reaches a message.
std::string printable(std::string_view text, std::size_t limit);

class DocumentBuilder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  explicit DocumentBuilder(RepeatedKeys repeated) : keep_last_(repeated == RepeatedKeys::keep_last) {}

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool v) { return put(Value(v)); }
  bool number_integer(number_integer_t v) { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t& /*text*/) { return put(Value(v)); }
  bool string(string_t& v) { return put(Value(std::move(v))); }
  bool binary(binary_t& /*v*/) { return false; }  // never produced from JSON text

  bool start_object(std::size_t /*len*/ = 0) { return open(true); }
  bool start_array(std::size_t /*len*/ = 0) { return open(false); }
  bool end_object();
  bool end_array();
  bool key(string_t& k);

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    reader_fault_ = e.what();
    reader_token_ = token;
    error_position_ = position;
    return false;
  }

  bool too_deep() const { return too_deep_; }
  // How many bytes the reader had taken when it found the fault, the faulty one included.
  std::size_t error_position() const { return error_position_; }
  // nlohmann's own text of a syntax fault, and the text of the token it was reading; empty
  // when the reading stopped here instead (a repeated key, nesting too deep).
  const std::string& reader_fault() const { return reader_fault_; }
  const std::string& reader_token() const { return reader_token_; }
  // The repeated key that stopped the reading.
  ReadError take_error() { return std::move(error_); }
  Value take_root() { return std::move(root_); }

 private:
  // Orders indices into keys_ by the keys they name; a key is looked up as it is.
  struct KeyOrder {
    using is_transparent = void;
    const std::vector<std::string>* keys;
    const std::string& at(std::size_t i) const { return (*keys)[i]; }
    bool operator()(std::size_t a, std::size_t b) const { return at(a) < at(b); }
    bool operator()(std::size_t a, const std::string& b) const { return at(a) < b; }
    bool operator()(const std::string& a, std::size_t b) const { return a < at(b); }
  };
  struct Frame {
    bool object;
    std::size_t values_begin;           // this container's values: values_[values_begin..]
    std::size_t keys_begin;             // an object's keys: keys_[keys_begin..], one per value
    std::size_t slot;                   // keep_last: the value of a repeated key replaces values_[slot]
    std::vector<std::string> repeated;  // names given more than once
    std::unique_ptr<std::set<std::size_t, KeyOrder>> index;  // the keys of a large object
  };

  bool put(Value&& v);
  bool open(bool object);
  // The position of `k` among the open object's keys, or npos.
  std::size_t find_key(Frame& frame, const std::string& k);

  const bool keep_last_;
  Value root_;
  std::vector<Frame> open_;  // innermost last
  std::vector<std::string> keys_;
  std::vector<Value> values_;
  std::vector<std::size_t> order_;  // end_object's sorting room, kept for the next object
  bool too_deep_ = false;
  ReadError error_;
  std::string reader_fault_;
  std::string reader_token_;
  std::size_t error_position_ = 0;
};

}  // namespace vexa::json::detail
