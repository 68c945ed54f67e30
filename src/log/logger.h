#pragma once
// The application log: every entry is masked (home path, user name, the values of
// token, password, secret and Authorization keys), time stamped, kept in a console
// buffer of the last 3,000 entries, handed to a listener and appended to
// "logs/launcher.log", which is moved aside past 5 MiB.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace re2 {
class RE2;
}

namespace vexa {

struct LogEntry {
  std::string ts;
  std::string level;  // "error", "warn", "info", "debug"
  std::string scope;
  std::string message;

  bool operator==(const LogEntry&) const = default;
};

nlohmann::ordered_json serialize_log_entry(const LogEntry& entry);

using LogListener = std::function<void(const LogEntry&)>;

struct RedactionRule {
  std::string find;
  std::string replacement;
};

// Where the masking rules come from: the environment at start, or fixed values in tests.
struct RedactionSources {
  std::optional<std::string> home;  // USERPROFILE, else HOME
  std::optional<std::string> user;  // USERNAME, else USER
  static RedactionSources from_environment();
};

class Logger {
 public:
  Logger();  // masking from the environment
  explicit Logger(const RedactionSources& sources);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Creates the folder "logs" in the data folder (errors ignored) and logs into
  // "launcher.log" there.
  void set_log_dir(const std::filesystem::path& data_dir);
  void set_log_file(const std::filesystem::path& file);
  void set_listener(LogListener listener);

  void write_log(std::string_view level, std::string_view scope, std::string message);
  void log_error(std::string_view scope, std::string message);
  void log_warn(std::string_view scope, std::string message);
  void log_info(std::string_view scope, std::string message);
  // Technical detail for the console and the diagnostics report; the file takes it only
  // with VEXA_DEBUG set.
  void log_debug(std::string_view scope, std::string message);

  std::string redact_text(std::string_view text) const;
  std::vector<LogEntry> recent_log_entries() const;
  const std::vector<RedactionRule>& redaction_rules() const { return rules_; }

 private:
  std::string mask_locked(std::string_view text) const;
  void append_to_file(const std::filesystem::path& file, const std::string& line);

  mutable std::mutex mutex_;
  std::deque<LogEntry> buffer_;
  std::vector<RedactionRule> rules_;
  std::vector<std::unique_ptr<re2::RE2>> rule_patterns_;  // one per rule, same order
  std::unique_ptr<re2::RE2> token_pattern_;               // the key words whose values are secrets
  std::optional<std::filesystem::path> file_;
  std::shared_ptr<const LogListener> listener_;
  std::mutex file_mutex_;  // size check, rotation and append of one line
};

// RFC 3339 in UTC ending in "Z"; with exactly three digits of milliseconds when asked.
std::string format_timestamp(std::chrono::system_clock::time_point t, bool with_millis);

}  // namespace vexa
