/*
 * Pure text functions over path strings written in a given platform's form: joining and
 * normalising paths, comparing them, and building the Java executable path, the managed runtime
 * folder name, split search-path lists and the folders to search. normalize_path_text splits off a
 * Windows drive or share with windows_prefix and hands the rest to rebuild, which collapses the
 * parts. path_is_within compares through path_compare_key, so case-insensitive platforms compare
 * lower-cased text. The Platform argument decides separators, letter case and names, and
 * environment values come only through the EnvLookup passed in.
 */
#include "java_manager/layout.h"

#include <array>

#include <fmt/format.h>
#include <utf8proc.h>

#include "paths/paths.h"

namespace vexa::java {

namespace {

bool windows(const Platform& platform) { return platform.family == platform::OsFamily::windows; }

bool is_separator(const Platform& platform, char c) { return c == '/' || (windows(platform) && c == '\\'); }

// Only an ASCII letter followed by a colon counts, so "1:" or "ä:" is not a drive.
bool is_drive(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// A Windows path's prefix: "C:" or "\\server\share"; empty for none. `rest` gets what
// follows it.
std::string windows_prefix(std::string_view path, std::string_view& rest) {
  // "C:foo" gives prefix "C:" and rest "foo", which rebuild later turns into "C:\foo", so a
  // drive-relative path is read as rooted on that drive.
  if (is_drive(path)) {
    rest = path.substr(2);
    return std::string(path.substr(0, 2));
  }
  if (path.starts_with("\\\\")) {
    std::size_t server_end = path.find('\\', 2);
    // "\\server" with no share keeps the whole text as the prefix and leaves nothing to rebuild.
    if (server_end == std::string_view::npos) {
      rest = {};
      return std::string(path);
    }
    std::size_t share_end = path.find('\\', server_end + 1);
    // "\\server\share" with nothing after it gives rest "", so the result is "\\server\share\".
    if (share_end == std::string_view::npos) share_end = path.size();
    rest = path.substr(share_end);
    return std::string(path.substr(0, share_end));
  }
  rest = path;
  return {};
}

// Splits `rest` at `separator` and drops empty and "." parts. A ".." removes the part before it,
// but is kept when nothing or another ".." comes before it. Example: prefix "C:", rest
// "\a\.\b\..\c" gives "C:\a\c".
std::string rebuild(std::string_view prefix, std::string_view rest, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The "<=" lets the loop also run for an empty `rest` and for the text after a trailing
  // separator; both yield empty parts that are skipped.
  while (start <= rest.size()) {
    std::size_t end = rest.find(separator, start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out(prefix);
  // With no parts left, the result is the bare root: "/" on Linux, "C:\" on Windows.
  if (parts.empty()) return out + separator;
  for (const auto part : parts) {
    out += separator;
    out += part;
  }
  return out;
}

constexpr std::array<std::string_view, 3> kWindowsBaseVariables = {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"};
constexpr std::array<std::string_view, 7> kWindowsVendorFolders = {"Eclipse Adoptium", "AdoptOpenJDK", "Java",  "Zulu",
                                                                   "BellSoft",         "Microsoft",    "Semeru"};
// Where Debian, Ubuntu and Fedora (/usr/lib/jvm), openSUSE (/usr/lib64/jvm) and the
// vendors' own packages (/usr/java) put their runtimes.
constexpr std::array<std::string_view, 3> kLinuxJvmFolders = {"/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java"};

}  // namespace

// An empty base gives `name` alone. A base that already ends in a separator gets no second one; on
// Windows "/" and "\" both count.
std::string join_path(const Platform& platform, std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string out(base);
  if (!is_separator(platform, out.back())) out += platform.path_separator;
  out += name;
  return out;
}

std::string normalize_path_text(const Platform& platform, std::string_view path, std::string_view current_dir) {
  if (!windows(platform)) {
    // A relative path is first joined onto `current_dir`, so "lib/../bin" with "/opt/x" gives
    // "/opt/x/bin".
    if (path.starts_with('/')) return rebuild("", path, '/');
    return rebuild("", join_path(platform, current_dir, path), '/');
  }
  std::string text(path);
  for (char& c : text)
    if (c == '/') c = '\\';
  std::string_view rest;
  std::string prefix = windows_prefix(text, rest);
  // With no drive or share of its own, the path borrows the prefix of `current_dir`.
  if (prefix.empty()) {
    std::string cwd(current_dir);
    for (char& c : cwd)
      if (c == '/') c = '\\';
    std::string_view cwd_rest;
    const std::string cwd_prefix = windows_prefix(cwd, cwd_rest);
    // Example: "\tmp" with current folder "D:\work" gives "D:\tmp".
    if (text.starts_with('\\')) return rebuild(cwd_prefix, text, '\\');  // rooted on the current drive
    // Example: "a\b" with "D:\work" gives "D:\work\a\b".
    return rebuild(cwd_prefix, std::string(cwd_rest) + "\\" + text, '\\');
  }
  return rebuild(prefix, rest, '\\');
}

std::string path_compare_key(const Platform& platform, std::string_view normalized) {
  return platform.case_insensitive_paths ? paths::unicode_lower(normalized) : std::string(normalized);
}

// The root loses its trailing separators and gets exactly one, so root "/opt/rt" does not contain
// "/opt/rtx/bin". The size check also keeps the root itself out: "/a" is not within "/a/".
bool path_is_within(const Platform& platform, std::string_view root, std::string_view path) {
  std::string r = path_compare_key(platform, root);
  const std::string p = path_compare_key(platform, path);
  while (!r.empty() && is_separator(platform, r.back())) r.pop_back();
  r += platform.path_separator;
  return p.size() > r.size() && p.starts_with(r);
}

std::string java_exe_path(const Platform& platform, std::string_view home) {
  return join_path(platform, join_path(platform, home, "bin"), platform.java_executable);
}

// Windows always gets "win32", whatever `rule_os_name` holds.
std::string managed_runtime_name(const Platform& platform, std::uint32_t major) {
  return fmt::format("java-{}-{}-{}", major, windows(platform) ? "win32" : platform.rule_os_name,
                     platform.adoptium_arch);
}

bool is_staging_name(std::string_view folder_name) { return folder_name.ends_with(kStagingSuffix); }

// Quotes toggle only on Windows and are never copied into an entry. Example: `C:\a;"C:\b;c";;D:\`
// gives "C:\a", "C:\b;c", "D:\".
std::vector<std::string> split_search_path(const Platform& platform, std::string_view value) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  const char list_separator = windows(platform) ? ';' : ':';
  for (const char c : value) {
    if (windows(platform) && c == '"') {
      quoted = !quoted;
    } else if (c == list_separator && !quoted) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Off Windows, `env` is not consulted.
std::vector<std::string> java_search_roots(const Platform& platform, const EnvLookup& env) {
  std::vector<std::string> roots;
  if (!windows(platform)) {
    for (const auto folder : kLinuxJvmFolders) roots.emplace_back(folder);
    return roots;
  }
  // A variable that is unset, empty or not valid UTF-8 is skipped. Each remaining one adds all
  // seven vendor folders, so up to 21 roots come back, ordered by variable first and vendor
  // second.
  for (const auto variable : kWindowsBaseVariables) {
    auto base = env(variable);
    if (!base || base->empty() || !paths::is_valid_utf8(*base)) continue;
    for (const auto vendor : kWindowsVendorFolders) roots.push_back(join_path(platform, *base, vendor));
  }
  return roots;
}

}  // namespace vexa::java
