/*
 * Checks a Java executable by running it with -version and reading the version from what it
 * prints. probe_java rejects a missing path or a folder before starting anything, then runs the
 * program with a time-out and a 64 KiB output cap. find_version_text finds the quoted version, and
 * parse_java_major takes the major number from it. Each failure becomes a java error with a hint
 * for the player; cancellation is passed on unchanged.
 */
#include "java_manager/java_info.h"

#include <charconv>
#include <limits>

#include <unistd.h>

#include <fmt/format.h>
#include <re2/re2.h>

#include "paths/paths.h"
#include "platform/process.h"

namespace vexa::java {

namespace fs = std::filesystem;

namespace {

// What `java -version` prints is tiny; anything beyond this is not a Java runtime.
constexpr std::size_t kMaxProbeOutput = 64 * 1024;

// Shared hints: the first for programs that ran but gave no usable answer, the second for paths
// that are not the java program itself.
const std::string kNoVersionHint = "Выберите корректный исполняемый файл Java или включите автоматическую установку.";
const std::string kChooseJavaHint =
    "Выберите сам файл java в папке bin установленной Java или переключитесь на автоматическую Java.";

UserError not_found_error(const std::string& p) {
  return with_hint(
      user_error(ErrorCode::java, "Файл Java не найден", fmt::format("Исполняемый файл «{}» не существует.", p)),
      "Выберите правильный файл java.exe / java или переключитесь на автоматическую Java.");
}

UserError cannot_start_error(const std::string& p, std::string_view why, std::string hint) {
  return with_hint(
      user_error(ErrorCode::java, "Не удалось проверить Java", fmt::format("Ошибка запуска «{}»: {}.", p, why)),
      std::move(hint));
}

// Why a file that is there did not start, in the player's words. The system's own answer
// to "may this process run it?" tells the one cause a player meets most (a file unpacked
// without its execute right, or a disk mounted without programs); any other refusal is
// quoted as the system words it.
UserError not_started_error(const fs::path& p, const std::string& shown, std::string_view system_text) {
  // X_OK asks the question the failed start depended on; a refusal here selects the execute-right
  // wording and the chmod hint.
  if (::access(p.c_str(), X_OK) != 0) {
    return cannot_start_error(shown,
                              "у файла нет права на запуск (он не отмечен как исполняемый или лежит на диске, с "
                              "которого запуск программ запрещён)",
                              "Разрешите запуск этого файла (chmod +x) или выберите другой файл java — либо "
                              "переключитесь на автоматическую Java.");
  }
  return cannot_start_error(shown, fmt::format("система не смогла запустить его как программу ({})", system_text),
                            kChooseJavaHint);
}

UserError timed_out_error(const std::string& p, std::chrono::nanoseconds timeout) {
  // {:g} prints the seconds without trailing zeros: 10 s gives 10 and 2500 ms gives 2.5.
  const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(timeout).count();
  return with_hint(user_error(ErrorCode::java, "Не удалось проверить Java",
                              fmt::format("Файл «{}» не ответил за {:g} с и был остановлен.", p, seconds)),
                   kNoVersionHint);
}

UserError no_version_error(const std::string& p) {
  return with_hint(
      user_error(ErrorCode::java, "Не удалось проверить Java", fmt::format("Файл «{}» не вернул версию Java.", p)),
      kNoVersionHint);
}

UserError unreadable_version_error(std::string_view version) {
  return user_error(ErrorCode::java, "Неизвестная версия Java", fmt::format("Строка версии: {}", version));
}

}  // namespace

// ordered_json keeps the keys in the order they are written here.
nlohmann::ordered_json to_json(const JavaInfoView& info) {
  nlohmann::ordered_json j;
  j["path"] = info.path;
  j["version"] = info.version;
  j["majorVersion"] = info.major_version;
  j["managed"] = info.managed;
  return j;
}

std::optional<std::uint32_t> parse_java_major(std::string_view text) {
  // An old-scheme version beginning with 1.8, such as "1.8.0_392", gives 8. Otherwise the leading
  // run of digits is the major: "17.0.2" gives 17, "21-ea" gives 21, and text with no leading
  // digit gives none.
  if (text.starts_with("1.8")) return 8;
  const std::string_view trimmed = paths::trim_white_space(text);
  std::size_t digits = 0;
  while (digits < trimmed.size() && trimmed[digits] >= '0' && trimmed[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::uint32_t major = 0;
  // A run of digits too large for uint32 makes from_chars report result_out_of_range, which gives
  // none.
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + digits, major);
  if (ec != std::errc() || end != trimmed.data() + digits) return std::nullopt;
  return major;
}

std::optional<std::string> find_version_text(std::string_view output) {
  // White space as Unicode defines it, not only ASCII's.
  static const RE2 pattern(R"re(version[\t\n\x0B\f\r\x{85}\p{Z}]+"([^"]+)")re");
  std::string version;
  if (!RE2::PartialMatch(output, pattern, &version)) return std::nullopt;
  return version;
}

Result<JavaInfoView> probe_java(const fs::path& path, const CancelToken& token, std::chrono::nanoseconds timeout) {
  const fs::path p = paths::absolute_normalized(path);
  const std::string shown = p.string();
  std::error_code ec;
  if (!fs::exists(p, ec) || ec) return fail(not_found_error(shown));
  // A folder is refused with its own wording before any start is tried.
  if (fs::is_directory(p, ec))
    return fail(cannot_start_error(shown, "это папка, а не файл программы", kChooseJavaHint));

  platform::ProcessSpec spec{.program = p, .args = {"-version"}};
  auto run = platform::run_process(std::move(spec), timeout, token, kMaxProbeOutput);
  if (!run) {
    // Cancellation passes through unchanged; any other start failure is explained by
    // not_started_error.
    if (run.error().code == ErrorCode::cancelled) return fail(run.error());
    return fail(not_started_error(p, shown, run.error().message));
  }
  if (run->timed_out) return fail(timed_out_error(shown, timeout));

  // Both streams are searched, stdout first. The newline keeps a match from joining the end of one
  // stream to the start of the other. Invalid UTF-8 is replaced, so the pattern and the messages
  // see valid text.
  const std::string output = paths::to_valid_utf8(run->out) + "\n" + paths::to_valid_utf8(run->err);
  auto version = find_version_text(output);
  if (!version) return fail(no_version_error(shown));
  auto major = parse_java_major(*version);
  if (!major) return fail(unreadable_version_error(*version));
  return JavaInfoView{.path = paths::to_valid_utf8(shown), .version = std::move(*version), .major_version = *major};
}

}  // namespace vexa::java
