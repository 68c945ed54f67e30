/*
 * Checks and reshapes text and paths that arrive from outside, without touching the disk. UTF-8
 * helpers built on utf8proc (validation, code point walking, trimming, NFC, lower-casing) support
 * check_relative_path. It validates the whole string first, so every later rule can reason in
 * characters, and then checks each "/"-separated segment. Lexical helpers normalize and compare
 * std::filesystem paths. GlobSet turns its globs into one RE2 alternation in its constructor, and
 * matches only reads that afterwards. The remaining functions build launcher file locations and
 * parse version text.
 */
#include "paths/paths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <re2/re2.h>
#include <utf8proc.h>

namespace vexa::paths {

namespace {

// Matched against the part of a segment before its first dot, ignoring ASCII case, so "CON.txt"
// and "lpt1.log.bak" are refused as well.
constexpr std::array<std::string_view, 22> kReservedNames = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9",
};

// The limit is counted in code points rather than bytes, so a Cyrillic path gets as many
// characters as a Latin one.
constexpr std::size_t kMaxPathCodePoints = 400;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The reserved names are pure ASCII and no non-ASCII letter lower-cases to a string of
// their letters alone, so lowering ASCII letters decides this exactly as full Unicode
// lower-casing would.
bool is_reserved_stem(std::string_view segment) {
  // With no dot, find returns npos and the whole segment is the stem. A segment such as
  // ".minecraft" gives an empty stem, which the size test below rejects before stem[0] is read.
  std::string_view stem = segment.substr(0, segment.find('.'));
  // The reserved names are 3 or 4 letters long and start with one of these.
  if ((stem.size() != 3 && stem.size() != 4) || std::string_view("cpanlCPANL").find(stem[0]) == std::string_view::npos)
    return false;
  for (auto name : kReservedNames)
    if (iequals_ascii(stem, name)) return true;
  return false;
}

// Returns the reason one segment is refused, or none. Because the rules run in this order, an
// empty segment (from "a//b" or a trailing "/") reports emptiness first.
std::optional<std::string> check_segment(std::string_view segment) {
  if (segment.empty()) return "пустой сегмент пути";
  if (segment == "." || segment == "..") return "переход по каталогам запрещён";
  if (segment.back() == '.' || segment.back() == ' ') return "сегмент не может оканчиваться точкой или пробелом";
  if (is_reserved_stem(segment)) return "зарезервированное имя «" + std::string(segment) + "»";
  return std::nullopt;
}

// True for a component that is only a root, such as "/". A following ".." cannot climb out of it,
// so normalize_path keeps that "..".
bool is_root_or_prefix(const fs::path& component) {
  return component.has_root_path() && component.relative_path().empty();
}

}  // namespace

// Covers tab through carriage return plus the listed separators. Callers pass -1 for undecodable
// bytes, and -1 matches none of these.
bool is_unicode_space(std::int32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

namespace {

// Returns a narrower view into the same buffer, never a copy. An undecodable byte at either end
// stops the trimming at that point.
std::string_view trim_unicode_space(std::string_view text) {
  // Leading: decode forwards.
  while (!text.empty()) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                              static_cast<utf8proc_ssize_t>(text.size()), &cp);
    if (n <= 0 || !is_unicode_space(cp)) break;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // Trailing: step back to the start of the last code point.
  while (!text.empty()) {
    // Continuation bytes have the form 10xxxxxx, so walking back over them finds the lead byte of
    // the last character. The decode below must consume exactly the remaining tail; if it does
    // not, the tail is malformed and is left in place.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + start),
                              static_cast<utf8proc_ssize_t>(text.size() - start), &cp);
    if (n <= 0 || static_cast<std::size_t>(n) != text.size() - start || !is_unicode_space(cp)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// Accepts an optional "+" and then decimal digits only. The overflow test runs after every digit,
// so the 64-bit accumulator never exceeds ten times UINT32_MAX plus 9. Example: "+42" gives 42,
// while "4294967296", "" and "+" give none.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string glob_to_regex(std::string_view pattern) {
  std::string out = "(?i)^";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
      if (i + 2 < pattern.size() && pattern[i + 2] == '/') {
        out += "(?:.*/)?";
        i += 2;
      } else {
        // A "**" not followed by "/" crosses folder boundaries, unlike a single "*".
        out += ".*";
        i += 1;
      }
    } else if (c == '*') {
      out += "[^/]*";
    } else if (c == '?') {
      out += "[^/]";
    } else {
      // Every RE2 metacharacter is escaped, so literal glob text, brackets included, matches
      // itself; "/" needs no escape.
      if (std::string_view("\\^$+.()|{}[]").find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  out += '$';
  return out;
}

}  // namespace

// Counts every byte that is not a continuation byte. This equals the code point count only for
// valid UTF-8, which is why check_relative_path validates before counting.
std::size_t code_point_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Cuts just before the lead byte of character n+1. Example: "héllo" with n=2 gives "hé" (three
// bytes), and n=0 gives an empty view.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == n) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

bool is_valid_utf8(std::string_view text) {
  // ASCII, the common case, is valid as it is.
  if (is_ascii(text)) return true;
  // Decodes one sequence at a time; utf8proc_iterate returns a negative length for malformed,
  // overlong or surrogate input.
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(p, left, &cp);
    if (n <= 0 || cp < 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(p, left, &cp);
    // Each undecodable byte becomes the three-byte replacement character, and decoding resumes at
    // the very next byte, so one bad byte costs exactly one replacement.
    if (n <= 0 || cp < 0) {
      out += "\xEF\xBF\xBD";
      n = 1;
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    }
    p += n;
    left -= n;
  }
  return out;
}

// Returns only the first rule broken, so the message depends on this order. For example, "C:/x"
// reports the drive letter even though its ":" would also be refused by the character table.
std::optional<std::string> check_relative_path(std::string_view path) {
  if (path.empty()) return "пустой путь";
  // Everything below reasons about characters; bytes that are no text cannot be a name.
  if (!is_valid_utf8(path)) return "недопустимые символы в пути";
  if (code_point_count(path) > kMaxPathCodePoints) return "слишком длинный путь";
  if (path.find('\\') != std::string_view::npos) return "обратные слеши запрещены";
  if (path.front() == '/') return "абсолютный путь запрещён";
  if (path.size() >= 2 && is_ascii_alpha(path[0]) && path[1] == ':') return "буква диска запрещена";
  // One pass for both rules below; the first rule broken still decides.
  static constexpr auto kKind = [] {
    std::array<std::uint8_t, 256> kind{};  // 1 a control character, 2 a character names may not hold
    for (int c = 0; c < 0x20; ++c) kind[static_cast<std::size_t>(c)] = 1;
    kind[0x7F] = 1;
    for (char c : std::string_view("\"*:<>?|")) kind[static_cast<unsigned char>(c)] = 2;
    return kind;
  }();
  // Only ASCII bytes carry a kind; the bytes of multi-byte characters are 0x80 or above and map to
  // 0.
  std::uint8_t seen = 0;
  for (unsigned char c : path) seen |= kKind[c];
  if (seen & 1) return "управляющие символы запрещены";
  if (seen & 2) return "недопустимые символы в пути";

  std::string_view rest = path;
  std::string_view first;
  // Walks the segments left to right and remembers the first, because only the top-level folder
  // name is protected. Example: "a/b.txt" checks "a" and then "b.txt", while "a/" ends with an
  // empty segment and is refused.
  for (bool is_first = true;; is_first = false) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (is_first) first = segment;
    if (auto reason = check_segment(segment)) return reason;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Compared ignoring ASCII case, so ".VexaLauncher/x" is refused too.
  if (iequals_ascii(first, ".vexalauncher")) return "служебная папка лаунчера защищена";
  return std::nullopt;
}

std::string_view trim_white_space(std::string_view text) { return trim_unicode_space(text); }

// An undecodable byte is passed alone with code point -1 and the walk advances one byte, so every
// byte of the text reaches fn exactly once.
void for_each_char(std::string_view text, const std::function<void(std::int32_t, std::string_view)>& fn) {
  std::size_t at = 0;
  while (at < text.size()) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                              static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 1;
    fn(n > 0 ? cp : -1, text.substr(at, len));
    at += len;
  }
}

// `at` is the byte offset of the current character and `start` the first byte of the current
// piece. A piece is pushed only when at > start, so runs of spaces yield no empty pieces: "a  b"
// gives "a" and "b".
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t at = 0;
  for_each_char(text, [&](std::int32_t cp, std::string_view bytes) {
    if (cp >= 0 && is_unicode_space(cp)) {
      if (at > start) pieces.push_back(text.substr(start, at - start));
      start = at + bytes.size();
    }
    at += bytes.size();
  });
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

// Trims before checking, so " mod.jar " yields "mod.jar", while "  " trims to empty and yields
// none.
std::optional<std::string> plain_file_name(std::string_view raw) {
  auto name = trim_white_space(raw);
  if (!is_plain_file_name(name)) return std::nullopt;
  return std::string(name);
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The set is built with an explicit length of 3 so that the NUL byte belongs to it; a plain
  // literal would end at the NUL.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

namespace {

// Whether a path already is its own normal form: no empty, "." or ".." component and
// no trailing separator. Most paths are, and they are returned as they are instead of
// being taken apart and joined again.
bool is_normal_already(const std::string& text) {
  // "/" is handled first because the loop below would see an empty part after the slash and report
  // the path as not normal.
  if (text == "/") return true;
  std::size_t start = 0;
  if (!text.empty() && text.front() == '/') start = 1;
  for (;;) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view part(text.data() + start, end - start);
    // For empty text the first part is empty and this returns true, so normalize_path returns an
    // empty path unchanged.
    if (part.empty() || part == "." || part == "..") return text.empty();
    if (end == text.size()) return true;
    start = end + 1;
  }
}

}  // namespace

fs::path normalize_path(const fs::path& path) {
  // Example of the slow path: "a/./b/../c/" skips "." and the trailing empty component, and ".."
  // pops "b", giving "a/c".
  if (is_normal_already(path.native())) return path;
  std::vector<fs::path> parts;
  for (const auto& component : path) {
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // A ".." that follows another kept ".." climbs further; dropping the earlier one
      // would turn "../../x" into "x".
      if (!parts.empty() && parts.back() != ".." && !is_root_or_prefix(parts.back())) {
        parts.pop_back();
        continue;
      }
    }
    // A ".." at the start, after another kept "..", or right after the root is kept as it is.
    parts.push_back(component);
  }
  fs::path out;
  for (const auto& part : parts) out /= part;
  return out;
}

// A relative path is made absolute against the current directory. If that directory cannot be
// read, the path is normalized as it stands and stays relative.
fs::path absolute_normalized(const fs::path& path) {
  if (path.is_absolute()) return normalize_path(path);
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (ec) return normalize_path(path);
  return normalize_path(cwd / path);
}

// Works on the normalized absolute text only, and equal paths count as not inside. The root gets
// exactly one trailing slash, so with root "/data/a" the path "/data/ab/x" is not inside.
bool is_within(const fs::path& root, const fs::path& path) {
  std::string root_text = absolute_normalized(root).string();
  const std::string path_text = absolute_normalized(path).string();
  if (root_text == path_text) return false;
  while (!root_text.empty() && root_text.back() == '/') root_text.pop_back();
  root_text += '/';
  return path_text.starts_with(root_text);
}

// All globs as one alternation: one pass over the path, however many globs there are.
struct GlobSet::Compiled {
  std::unique_ptr<RE2> any;  // none when no glob compiles
  // The literal start of every glob (up to its first wildcard): an ASCII path that starts
  // with none of them, in any letter case, matches no glob. Only for ASCII paths, since
  // the expression's case folding also pairs ASCII letters with a few others (s with ſ,
  // k with the Kelvin sign); off when a glob starts with a wildcard or non-ASCII text.
  std::vector<std::string> starts;
  // Cleared in the constructor when any glob's literal start is empty or non-ASCII, which turns
  // off the prefix test in matches.
  bool by_start = true;
};

// Each glob is compiled alone first so that a broken one only removes itself and cannot spoil the
// combined expression. Its literal start runs up to its first "*" or "?", or is the whole glob
// when it has no wildcard.
GlobSet::GlobSet(const std::vector<std::string>& patterns) : compiled_(std::make_unique<Compiled>()) {
  RE2::Options options;
  options.set_log_errors(false);
  std::string combined;
  for (const auto& pattern : patterns) {
    const std::string regex = glob_to_regex(pattern);
    if (!RE2(regex, options).ok()) continue;  // a broken glob only drops itself
    if (!combined.empty()) combined += '|';
    combined += "(?:" + regex + ")";
    const std::string_view start = std::string_view(pattern).substr(0, pattern.find_first_of("*?"));
    if (start.empty() || !is_ascii(start)) compiled_->by_start = false;
    compiled_->starts.emplace_back(start);
  }
  // When no glob compiles, any stays null and matches returns false for every path.
  if (!combined.empty()) compiled_->any = std::make_unique<RE2>(combined, options);
}

GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;
GlobSet::~GlobSet() = default;

bool GlobSet::matches(std::string_view path) const {
  if (!compiled_->any || !compiled_->any->ok()) return false;
  if (compiled_->by_start && is_ascii(path) &&
      std::none_of(compiled_->starts.begin(), compiled_->starts.end(), [&](const std::string& start) {
        return path.size() >= start.size() && iequals_ascii(path.substr(0, start.size()), start);
      }))
    return false;
  return RE2::FullMatch(path, *compiled_->any);
}

// Empty pieces are skipped, so "org//x/y.jar" and a leading "/" add no component; that example
// yields root/libraries/org/x/y.jar.
fs::path library_path(const fs::path& root, std::string_view relative) {
  fs::path out = root / "libraries";
  while (!relative.empty()) {
    auto slash = relative.find('/');
    auto piece = relative.substr(0, slash);
    if (!piece.empty()) out /= fs::path(std::string(piece));
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return out;
}

// Example: version "1.20.4" gives root/versions/1.20.4/1.20.4.jar.
fs::path client_jar_path(const fs::path& root, std::string_view version_id) {
  std::string id(version_id);
  return root / "versions" / id / (id + ".jar");
}

// Only text of the form "1.N" gives a value. Example: " 1.20.4 " trims to "1.20.4", the major part
// "1" passes, and parse_u32 gets "20". "1" without a dot, "2.0" and "1.x" give none.
std::optional<std::uint32_t> parse_minor_version(std::string_view text) {
  text = trim_white_space(text);
  auto dot = text.find('.');
  if (text.substr(0, dot) != "1" || dot == std::string_view::npos) return std::nullopt;
  auto rest = text.substr(dot + 1);
  return parse_u32(rest.substr(0, rest.find('.')));
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// deque::emplace_back leaves existing elements in place, so views returned by earlier calls stay
// valid.
std::string_view nfc_view(std::string_view text, std::deque<std::string>& copies) {
  return is_ascii(text) ? text : copies.emplace_back(nfc(text));
}

std::string nfc(std::string_view text) {
  // ASCII text is already in every normal form.
  if (is_ascii(text)) return std::string(text);
  // utf8proc_map allocates the result with malloc and stores it in out, and the unique_ptr frees
  // it on every return. UTF8PROC_STABLE together with UTF8PROC_COMPOSE yields the NFC form.
  utf8proc_uint8_t* out = nullptr;
  auto n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  if (n < 0) return std::string(text);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  paths::for_each_char(text, [&](std::int32_t cp, std::string_view bytes) {
    if (cp < 0) {
      out += bytes;
      return;
    }
    // Four bytes hold any UTF-8 encoded code point.
    utf8proc_uint8_t buffer[4];
    const auto n = utf8proc_encode_char(utf8proc_tolower(cp), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  });
  return out;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Sizes are compared first because only a byte-by-byte lower-cased comparison follows.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace vexa::paths
