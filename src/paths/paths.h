#pragma once
// Path rules for paths that come from outside, and small pure path helpers.
// Nothing here touches the disk.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::paths {

namespace fs = std::filesystem;

// None when a "/"-separated relative path from outside is acceptable; otherwise the
// reason, a lower-case Russian text without a final full stop.
std::optional<std::string> check_relative_path(std::string_view path);

// True when `name` (already trimmed) is one plain file name: not empty, not "." or
// "..", without "/", "\" or NUL.
bool is_plain_file_name(std::string_view name);
// An add-on's file name as given from outside: white space at both ends removed, then
// it must be one plain name. The trimmed name, or none.
std::optional<std::string> plain_file_name(std::string_view raw);

fs::path normalize_path(const fs::path& path);
fs::path absolute_normalized(const fs::path& path);
// True when `path` lies strictly inside `root`. Case-sensitive here: this host's file
// systems tell "A" from "a".
bool is_within(const fs::path& root, const fs::path& path);

// A fixed list of globs compiled once, for testing paths against it: a "/"-separated
// path matches when the whole of it matches one of the globs, ignoring case. "**/"
// stands for any number of leading folders, "**" for anything, "*" for anything within
// one segment, "?" for one character of a segment. A glob that cannot be compiled
// matches nothing. Safe to share between threads.
class GlobSet {
 public:
  explicit GlobSet(const std::vector<std::string>& patterns);
  GlobSet(GlobSet&&) noexcept;
  GlobSet& operator=(GlobSet&&) noexcept;
  ~GlobSet();

  bool matches(std::string_view path) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

fs::path library_path(const fs::path& root, std::string_view relative);
fs::path client_jar_path(const fs::path& root, std::string_view version_id);

std::optional<std::uint32_t> parse_minor_version(std::string_view text);

// NFC form of a UTF-8 text; invalid UTF-8 is returned unchanged.
std::string nfc(std::string_view text);
// The same form without a copy where the text is ASCII (already in every normal form);
// otherwise a normalised copy kept in `copies`, which must outlive the view (a deque
// never moves what it holds).
std::string_view nfc_view(std::string_view text, std::deque<std::string>& copies);
// Only ASCII bytes: such text is valid UTF-8 and already in every normal form.
bool is_ascii(std::string_view text);
// Not empty, and only the ASCII digits 0 to 9 (no sign, no blank).
bool all_digits(std::string_view text);

// True for a code point of the Unicode property White_Space.
bool is_unicode_space(std::int32_t code_point);
// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_white_space(std::string_view text);
// Calls `fn(code_point, bytes)` for each character of UTF-8 text in order; a byte that
// starts no well-formed sequence counts as one character of its own (code point -1).
void for_each_char(std::string_view text, const std::function<void(std::int32_t, std::string_view)>& fn);

// The pieces of a text between runs of Unicode white space; none of them empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// The number of characters (code points) of UTF-8 text.
std::size_t code_point_count(std::string_view text);
// The first `n` characters (code points) of UTF-8 text; all of it when shorter.
std::string_view first_chars(std::string_view text, std::size_t n);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);
// ASCII letters lower-cased, every other byte kept: for names, schemes and hosts that
// are compared without regard to case.
// Unicode lower case of each code point; bytes that are not UTF-8 stay as they are.
std::string unicode_lower(std::string_view text);
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

// The text with every byte that does not start a well-formed UTF-8 sequence replaced
// by U+FFFD; valid text comes back unchanged.
std::string to_valid_utf8(std::string_view text);

}  // namespace vexa::paths
