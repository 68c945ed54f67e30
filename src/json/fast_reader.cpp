#include "json/fast_reader.h"

#include <locale.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vexa::json::detail {

namespace {

// Bytes that a string may hold as they are: printable ASCII but the quote and the
// backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool in(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// The length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  const std::size_t left = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t i) { return i < left && in(p[i], 0x80, 0xBF); };
  if (in(c, 0xC2, 0xDF)) return cont(1) ? 2 : 0;
  if (c == 0xE0) return left > 1 && in(p[1], 0xA0, 0xBF) && cont(2) ? 3 : 0;
  if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return left > 1 && in(p[1], 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return left > 1 && in(p[1], 0x90, 0xBF) && cont(2) && cont(3) ? 4 : 0;
  if (in(c, 0xF1, 0xF3)) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return left > 1 && in(p[1], 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A decimal text as a double the way the C library reads it, whatever the process's
// locale says a decimal point is.
double to_double(const char* first, const char* last) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string token(first, last);
  return strtod_l(token.c_str(), nullptr, c_locale);
}

class Reader {
 public:
  Reader(std::string_view text, DocumentBuilder& builder)
      : p_(text.data()), end_(text.data() + text.size()), builder_(builder) {}

  bool run();

 private:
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
  DocumentBuilder& builder_;
};

bool Reader::skip_bom() {
  if (p_ == end_ || static_cast<unsigned char>(*p_) != 0xEF) return true;
  if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB || static_cast<unsigned char>(p_[2]) != 0xBF)
    return false;
  p_ += 3;
  return true;
}

bool Reader::run() {
  if (!skip_bom()) return false;
  std::string nest;  // '{' or '[' for each open container, innermost last
  for (;;) {
    // A value is expected here.
    skip_space();
    if (p_ == end_) return false;
    const char c = *p_;
    if (c == '{' || c == '[') {
      ++p_;
      if (!(c == '{' ? builder_.start_object() : builder_.start_array())) return false;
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

bool Reader::close(std::string& nest) {
  const char top = nest.back();
  nest.pop_back();
  return top == '{' ? builder_.end_object() : builder_.end_array();
}

bool Reader::member_key() {
  if (p_ == end_ || *p_ != '"') return false;
  std::string k;
  if (!string(k) || !builder_.key(k)) return false;
  skip_space();
  if (p_ == end_ || *p_ != ':') return false;
  ++p_;
  return true;
}

bool Reader::value() {
  switch (*p_) {
    case '"': {
      std::string s;
      return string(s) && builder_.string(s);
    }
    case 't':
      return literal("true") && builder_.boolean(true);
    case 'f':
      return literal("false") && builder_.boolean(false);
    case 'n':
      return literal("null") && builder_.null();
    default:
      return number();
  }
}

bool Reader::literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
    return false;
  p_ += word.size();
  return true;
}

// From the opening quote; the text ends up in `out` with its exact size when it holds
// no escape.
bool Reader::string(std::string& out) {
  ++p_;
  bool escaped = false;
  for (;;) {
    const char* run = p_;
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (kPlain[c]) {
        ++p_;
      } else if (c >= 0x80) {
        const std::size_t n = utf8_length(reinterpret_cast<const unsigned char*>(p_),
                                          reinterpret_cast<const unsigned char*>(end_));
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
bool Reader::escape(std::string& out) {
  ++p_;
  if (p_ == end_) return false;
  const char c = *p_++;
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return false;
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

bool Reader::number() {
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
      if (ec == std::errc() && end == p_) return builder_.number_integer(v);
    } else {
      std::uint64_t v = 0;
      auto [end, ec] = std::from_chars(first, p_, v);
      if (ec == std::errc() && end == p_) return builder_.number_unsigned(v);
    }
  }
  const double d = to_double(first, p_);
  if (!std::isfinite(d)) return false;  // nlohmann's reader names the overflow
  return builder_.number_float(d, {});
}

}  // namespace

bool read_fast(std::string_view text, DocumentBuilder& builder) { return Reader(text, builder).run(); }

}  // namespace vexa::json::detail
