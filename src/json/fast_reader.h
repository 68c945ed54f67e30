#pragma once
// The quick road of the strict reader: one pass over the text that accepts exactly the
// documents nlohmann's reader accepts (the same grammar, white space, byte order mark,
// UTF-8 and escape rules, and the same numbers: integers as unsigned or signed while
// they fit, anything else as a double), feeding the same events to a handler (the
// document builder, or a reader of one record). It stops at the first thing it does not
// accept, without a description: the caller then reads the text again with nlohmann's
// reader, whose verdict names line and column (errors.cpp says it again in Russian). A
// valid document thus costs one quick pass, and a broken one gets the same message
// whichever road it took. One byte is the
// exception: nlohmann's reader takes a raw NUL for the end of the text, and both roads
// refuse it wherever it stands (parse_described below).
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/builder.h"

namespace vexa::json::detail {

// Printable ASCII but the quote and the backslash: bytes a string may hold as they are.
inline constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end);
void append_utf8(std::string& out, std::uint32_t code_point);
int hex_value(char c);
// A decimal text as a double the way the C library reads it, whatever the process's
// locale says a decimal point is.
double to_double(const char* first, const char* last);

// The handler takes nlohmann's SAX events; any of them answering false stops the read.
// Handlers name the types of the values by this.
struct EventTypes {
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;
};

template <class Handler>
class FastReader {
 public:
  FastReader(std::string_view text, Handler& handler)
      : p_(text.data()), end_(text.data() + text.size()), handler_(handler) {}

  bool run();

 private:
  static constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool skip_bom();
  bool value();
  bool member_key();
  bool close(std::string& nest);
  bool string(std::string& out);
  bool escape(std::string& out);
  bool number();
  bool literal(std::string_view word);

  const char* p_;
  const char* const end_;
  Handler& handler_;
};

// True when the whole text is one document that the handler took.
template <class Handler>
bool read_fast(std::string_view text, Handler& handler) {
  return FastReader<Handler>(text, handler).run();
}

}  // namespace vexa::json::detail

namespace vexa::json {

// For readers that fill one record straight from the text, without a document: the
// events of a valid document, in order; false when the text is not one (or the handler
// stopped), and the caller then reads it with parse_strict for the rules and the
// description of the failure.
template <class Handler>
bool read_events(std::string_view text, Handler& handler) {
  return detail::read_fast(text, handler);
}
using detail::EventTypes;

}  // namespace vexa::json

namespace vexa::json::detail {

// The same document read by nlohmann's reader alone, with its description of a failure;
// a raw NUL byte, which that reader would take for the end of the text, is refused.
ReadResult<Value> parse_described(std::string_view text, RepeatedKeys repeated);

template <class Handler>
bool FastReader<Handler>::skip_bom() {
  if (p_ == end_ || static_cast<unsigned char>(*p_) != 0xEF) return true;
  if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB || static_cast<unsigned char>(p_[2]) != 0xBF)
    return false;
  p_ += 3;
  return true;
}

template <class Handler>
bool FastReader<Handler>::run() {
  if (!skip_bom()) return false;
  std::string nest;  // '{' or '[' for each open container, innermost last
  for (;;) {
    // A value is expected here.
    skip_space();
    if (p_ == end_) return false;
    const char c = *p_;
    if (c == '{' || c == '[') {
      ++p_;
      if (!(c == '{' ? handler_.start_object(kUnknownSize) : handler_.start_array(kUnknownSize))) return false;
      nest.push_back(c);
      skip_space();
      if (p_ < end_ && *p_ == (c == '{' ? '}' : ']')) {
        ++p_;
        if (!close(nest)) return false;
      } else {
        if (c == '{' && !member_key()) return false;
        continue;
      }
    } else if (!value()) {
      return false;
    }
    // After a value: separators and the ends of containers.
    for (;;) {
      skip_space();
      if (nest.empty()) return p_ == end_;
      if (p_ == end_) return false;
      const char top = nest.back();
      if (*p_ == ',') {
        ++p_;
        if (top == '{') {
          skip_space();
          if (!member_key()) return false;
        }
        break;
      }
      if (*p_ != (top == '{' ? '}' : ']')) return false;
      ++p_;
      if (!close(nest)) return false;
    }
  }
}

template <class Handler>
bool FastReader<Handler>::close(std::string& nest) {
  const char top = nest.back();
  nest.pop_back();
  return top == '{' ? handler_.end_object() : handler_.end_array();
}

template <class Handler>
bool FastReader<Handler>::member_key() {
  if (p_ == end_ || *p_ != '"') return false;
  std::string k;
  if (!string(k) || !handler_.key(k)) return false;
  skip_space();
  if (p_ == end_ || *p_ != ':') return false;
  ++p_;
  return true;
}

template <class Handler>
bool FastReader<Handler>::value() {
  switch (*p_) {
    case '"': {
      std::string s;
      return string(s) && handler_.string(s);
    }
    case 't':
      return literal("true") && handler_.boolean(true);
    case 'f':
      return literal("false") && handler_.boolean(false);
    case 'n':
      return literal("null") && handler_.null();
    default:
      return number();
  }
}

template <class Handler>
bool FastReader<Handler>::literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
  p_ += word.size();
  return true;
}

// From the opening quote; the text ends up in `out` with its exact size when it holds
// no escape.
template <class Handler>
bool FastReader<Handler>::string(std::string& out) {
  ++p_;
  bool escaped = false;
  for (;;) {
    const char* run = p_;
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (kPlainStringByte[c]) {
        ++p_;
      } else if (c >= 0x80) {
        const std::size_t n =
            utf8_length(reinterpret_cast<const unsigned char*>(p_), reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) return false;
        p_ += n;
      } else {
        break;
      }
    }
    if (p_ == end_) return false;
    if (*p_ == '"') {
      if (escaped) out.append(run, p_);
      else out.assign(run, p_);
      ++p_;
      return true;
    }
    if (*p_ != '\\') return false;  // a control character
    if (!escaped) out.reserve(static_cast<std::size_t>(p_ - run) + 16);
    escaped = true;
    out.append(run, p_);
    if (!escape(out)) return false;
  }
}

// From the backslash.
template <class Handler>
bool FastReader<Handler>::escape(std::string& out) {
  ++p_;
  if (p_ == end_) return false;
  const char c = *p_++;
  switch (c) {
    case '"':
      out += '"';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '/':
      out += '/';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  auto code_unit = [&](std::uint32_t& cp) {
    if (end_ - p_ < 4) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(p_[i]);
      if (h < 0) return false;
      cp = (cp << 4) | static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return true;
  };
  std::uint32_t cp = 0;
  if (!code_unit(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t low = 0;
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
    p_ += 2;
    if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, cp);
  return true;
}

template <class Handler>
bool FastReader<Handler>::number() {
  const char* first = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_ || !is_digit(*p_)) return false;
  if (*p_ == '0') ++p_;
  else
    while (p_ < end_ && is_digit(*p_)) ++p_;
  bool whole = true;
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    whole = false;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    whole = false;
  }
  if (whole) {
    // Integers that do not fit become doubles, as nlohmann's reader makes them.
    if (negative) {
      std::int64_t v = 0;
      auto [end, ec] = std::from_chars(first, p_, v);
      if (ec == std::errc() && end == p_) return handler_.number_integer(v);
    } else {
      std::uint64_t v = 0;
      auto [end, ec] = std::from_chars(first, p_, v);
      if (ec == std::errc() && end == p_) return handler_.number_unsigned(v);
    }
  }
  const double d = to_double(first, p_);
  if (!std::isfinite(d)) return false;  // nlohmann's reader names the overflow
  return handler_.number_float(d, {});
}

}  // namespace vexa::json::detail
