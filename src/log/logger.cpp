/*
 * Masks, records and writes the application's log entries. The constructor turns the home path and
 * user name into literal, case-insensitive patterns, longest first, and compiles the key-word
 * pattern. write_log masks each message under mutex_, stamps it and keeps it in the bounded
 * buffer. It also copies out the file and the listener, and uses them only after releasing that
 * lock. File appends take a second lock, file_mutex_, around rotation. redact_text applies the
 * same masking to any text without recording it.
 */
#include "log/logger.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <re2/re2.h>

#include "paths/paths.h"
#include "platform/file_io.h"

namespace vexa {

namespace {

constexpr std::size_t kMaxEntries = 3000;
constexpr std::uintmax_t kRotateAboveBytes = 5 * 1024 * 1024;
constexpr std::string_view kHidden = "<скрыто>";

// An unset variable and a value that is not valid UTF-8 both count as absent, so the caller falls
// back to the next variable.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !paths::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// Each value is kept as given, with every separator turned to '/', and with every separator turned
// to '\', so a path is hidden however a line spells it; e.g. C:\Games\x also yields C:/Games/x. A
// variant already present, from this call or an earlier one, is not added twice, and an empty
// value adds nothing.
void add_redaction(std::vector<RedactionRule>& rules, std::string_view value, std::string_view replacement) {
  if (value.empty()) return;
  std::string forward(value), backward(value);
  std::replace(forward.begin(), forward.end(), '\\', '/');
  std::replace(backward.begin(), backward.end(), '/', '\\');
  for (std::string candidate : {std::string(value), forward, backward}) {
    bool known = std::any_of(rules.begin(), rules.end(), [&](const RedactionRule& r) { return r.find == candidate; });
    if (!known) rules.push_back({std::move(candidate), std::string(replacement)});
  }
}

// A home of "/" alone would turn every slash of every line into "~".
bool is_bare_root(std::string_view path) { return path.find_first_not_of("/\\") == std::string_view::npos; }

// GlobalReplace reads a backslash in its rewrite string as the start of \0 to \9, so each one is
// doubled to insert the replacement literally.
std::string rewrite_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Space, plus the ASCII controls from tab through carriage return: tab, line feed, vertical tab,
// form feed and carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// The characters that may stand between a key word and its value, so token: x, token=x and
// "token": "x" all reach the value.
bool is_separator(char c) { return c == '"' || c == '\'' || c == '=' || c == ':' || is_space(c); }
bool ends_value(char c) { return is_space(c) || c == '"' || c == '\'' || c == ','; }

// Index of the first blank, quote or comma at or after i, else the text's end.
std::size_t run_end(std::string_view text, std::size_t i) {
  while (i < text.size() && !ends_value(text[i])) ++i;
  return i;
}

// The end of the secret value that starts at `start`, right after the separator
// text[sep_begin, start). A value opened by a quote runs to its closing quote (so a
// password with blanks is hidden whole); a bare value runs to the next blank, quote or
// comma; an Authorization value also takes the credential after its scheme word.
std::size_t secret_value_end(std::string_view text, std::size_t sep_begin, std::size_t start, bool authorization) {
  std::string_view sep = text.substr(sep_begin, start - sep_begin);
  // Only what follows the last ':' or '=' is searched for a quote. In "password": "x" the
  // separator is ": " plus the opening quote, and the key's own closing quote must not pair with
  // the value's opening one.
  if (auto assign = sep.find_last_of(":="); assign != std::string_view::npos) sep.remove_prefix(assign + 1);
  if (auto q = sep.find_last_of("\"'"); q != std::string_view::npos) {
    const char quote = sep[q];
    // After that strip, an even count means the value's quotes open and close inside the separator
    // itself, as in token="".
    if (std::count(sep.begin(), sep.end(), quote) % 2 == 0) return start;  // "" : empty value
    std::size_t i = start;
    while (i < text.size() && text[i] != quote) i += (text[i] == '\\') ? 2 : 1;
    return std::min(i, text.size());
  }
  std::size_t end = run_end(text, start);
  // Example: for Authorization: Bearer abc the bare run ends after Bearer. The gap is skipped and
  // the end moves past abc, so the scheme and the credential are hidden together. Only spaces and
  // tabs count as that gap.
  if (authorization && end > start) {
    std::size_t next = end;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
    if (next > end) end = std::max(end, run_end(text, next));
  }
  return end;
}

std::string mask_secrets(std::string_view text, const re2::RE2& key_pattern) {
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece key;
  // Each round finds the next key word at or after pos, case-insensitively, even inside a longer
  // word. Text up to the separator's end is copied unchanged and the value becomes kHidden.
  // Scanning resumes after the value, so a closing quote stays in the output.
  while (pos < text.size() && key_pattern.Match(input, pos, text.size(), re2::RE2::UNANCHORED, &key, 1)) {
    const std::size_t key_end = static_cast<std::size_t>(key.data() - text.data()) + key.size();
    std::size_t sep_end = key_end;
    while (sep_end < text.size() && is_separator(text[sep_end])) ++sep_end;
    const bool authorization = paths::iequals_ascii({key.data(), key.size()}, "authorization");
    // A key word followed directly by a non-separator, as in "tokens", has no value and is left
    // alone.
    const std::size_t value_end =
        sep_end == key_end ? sep_end : secret_value_end(text, key_end, sep_end, authorization);
    if (value_end == sep_end) {
      // With no value to hide, the scan moves past the key word. The key word is never empty, so
      // the loop always advances.
      pos = std::max(sep_end, key_end);
      continue;
    }
    out.append(text.substr(copied, sep_end - copied));
    out += kHidden;
    copied = pos = value_end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// ordered_json keeps the keys in the order ts, level, scope, message.
nlohmann::ordered_json serialize_log_entry(const LogEntry& entry) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["ts"] = entry.ts;
  j["level"] = entry.level;
  j["scope"] = entry.scope;
  j["message"] = entry.message;
  return j;
}

RedactionSources RedactionSources::from_environment() {
  RedactionSources s;
  s.home = env_text("USERPROFILE");
  if (!s.home) s.home = env_text("HOME");
  s.user = env_text("USERNAME");
  if (!s.user) s.user = env_text("USER");
  return s;
}

Logger::Logger() : Logger(RedactionSources::from_environment()) {}

Logger::Logger(const RedactionSources& sources) {
  if (sources.home && !is_bare_root(*sources.home)) add_redaction(rules_, *sources.home, "~");
  // A user name under three characters is left unmasked. Its rule would match anywhere,
  // case-insensitively, and rewrite letters inside ordinary words.
  if (sources.user && sources.user->size() >= 3) add_redaction(rules_, *sources.user, "<user>");
  // Rules go longest first, so a home such as /home/player becomes "~" whole before the "player"
  // rule could turn it into /home/<user>. The stable sort keeps rules of equal length in insertion
  // order.
  std::stable_sort(rules_.begin(), rules_.end(),
                   [](const auto& a, const auto& b) { return a.find.size() > b.find.size(); });

  re2::RE2::Options options;
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  for (const auto& rule : rules_) {
    auto re = std::make_unique<re2::RE2>(re2::RE2::QuoteMeta(rule.find), options);
    // A pattern that fails to compile stays as nullptr at its rule's index, and mask_locked skips
    // it.
    rule_patterns_.push_back(re->ok() ? std::move(re) : nullptr);
  }
  // This pattern is case-insensitive like the rule patterns, and its whole match is what
  // mask_secrets reads as the key.
  token_pattern_ = std::make_unique<re2::RE2>("(authorization|token|password|passwd|secret)", options);
}

Logger::~Logger() = default;

void Logger::set_log_dir(const std::filesystem::path& data_dir) {
  const auto dir = data_dir / "logs";
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  set_log_file(dir / "launcher.log");
}

void Logger::set_log_file(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  file_ = file;
}

void Logger::set_listener(LogListener listener) {
  // The listener is allocated before the lock is taken. write_log copies this shared pointer under
  // the lock and calls it afterwards, so a listener replaced meanwhile stays alive for that call,
  // and a listener that calls into the logger does not deadlock on mutex_.
  auto shared = std::make_shared<const LogListener>(std::move(listener));
  std::lock_guard lock(mutex_);
  listener_ = std::move(shared);
}

std::string Logger::mask_locked(std::string_view text) const {
  // Entries are always valid UTF-8 so that their JSON form can be written.
  std::string out = paths::to_valid_utf8(text);
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    if (rules_[i].find.empty() || !rule_patterns_[i]) continue;
    // The literal rules run before the key-word masking, so mask_secrets sees the rewritten text.
    re2::RE2::GlobalReplace(&out, *rule_patterns_[i], rewrite_literal(rules_[i].replacement));
  }
  return mask_secrets(out, *token_pattern_);
}

void Logger::write_log(std::string_view level, std::string_view scope, std::string message) {
  LogEntry entry;
  std::optional<std::filesystem::path> file;
  std::shared_ptr<const LogListener> listener;
  {
    std::lock_guard lock(mutex_);
    entry.message = mask_locked(message);
    entry.ts = format_timestamp(std::chrono::system_clock::now(), true);
    entry.level = std::string(level);
    entry.scope = std::string(scope);
    // The buffer is capped at kMaxEntries; the 3,001st entry drops the oldest one.
    if (buffer_.size() >= kMaxEntries) buffer_.pop_front();
    buffer_.push_back(entry);
    file = file_;
    listener = listener_;
  }
  // The listener sees every level, debug included, with the same masked entry the buffer holds.
  if (listener && *listener) (*listener)(entry);
  // Debug lines reach the file only when VEXA_DEBUG is set, to any value. With no file set,
  // nothing goes to disk, though the buffer and the listener have already received the entry.
  if (level == "debug" && std::getenv("VEXA_DEBUG") == nullptr) return;
  if (!file) return;
  // A line reads like "<ts> [WARN] [app] text"; the level is upper-cased in the file only.
  append_to_file(*file, fmt::format("{} [{}] [{}] {}\n", entry.ts, upper_ascii(level), scope, entry.message));
}

void Logger::append_to_file(const std::filesystem::path& file, const std::string& line) {
  // Size check, rotation and append under one lock, so two writers never rotate twice
  // and remove a file that was just moved aside.
  std::lock_guard lock(file_mutex_);
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // A missing file or a failed size query skips rotation. Rotation is checked before the append,
  // so the file grows past 5 MiB by the line that crosses it. The next write then moves it to
  // launcher.log.1, replacing the older one.
  if (!ec && size > kRotateAboveBytes) {
    auto old = file;
    old += ".1";
    std::filesystem::remove(old, ec);
    std::filesystem::rename(file, old, ec);
  }
  (void)platform::append_to_file(file, line);
}

void Logger::log_error(std::string_view scope, std::string message) { write_log("error", scope, std::move(message)); }
void Logger::log_warn(std::string_view scope, std::string message) { write_log("warn", scope, std::move(message)); }
void Logger::log_info(std::string_view scope, std::string message) { write_log("info", scope, std::move(message)); }
void Logger::log_debug(std::string_view scope, std::string message) { write_log("debug", scope, std::move(message)); }

std::string Logger::redact_text(std::string_view text) const {
  // Masks arbitrary text with the same rules as entries, without recording it.
  std::lock_guard lock(mutex_);
  return mask_locked(text);
}

std::vector<LogEntry> Logger::recent_log_entries() const {
  std::lock_guard lock(mutex_);
  // A copy of the buffer, oldest entry first.
  return {buffer_.begin(), buffer_.end()};
}

std::string format_timestamp(std::chrono::system_clock::time_point t, bool with_millis) {
  using namespace std::chrono;
  // The time is truncated to milliseconds and split at midnight UTC. A time 12:03:04.5679 past
  // midnight gives T12:03:04.567Z, or T12:03:04Z without milliseconds. floor keeps times before
  // the epoch on the right day.
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day ymd{day};
  const hh_mm_ss hms{ms - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (with_millis) out += fmt::format(".{:03}", hms.subseconds().count());
  out += 'Z';
  return out;
}

}  // namespace vexa
