/*
 * Runs the client processors of a modern install profile. run_install_processors builds the
 * variables once, then handles each client processor in turn: it substitutes the output paths and
 * digests, skips the processor when those outputs already match, fetches and checks its jar and
 * class path, reads the jar's Main-Class and starts java with the substituted arguments. Each
 * processor's texts share one byte allowance through Substitution. A failed or hung run reports
 * the last lines of its output, kept per stream by LineTail.
 */
#include "minecraft_installer/processors.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "archive/reader.h"
#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "log/logger.h"
#include "mc_version/maven.h"
#include "mc_version/path_piece.h"
#include "minecraft_installer/maven_artifact.h"
#include "minecraft_installer/repository_digest.h"
#include "paths/paths.h"
#include "platform/process.h"

namespace vexa::installer {

namespace fs = std::filesystem;

namespace {

// The number of lines kept for each output stream of a processor.
constexpr std::size_t kTailLines = 12;
// Caps the manifest read from a processor jar at 1 MiB.
constexpr std::uint64_t kManifestLimit = 1u << 20;

std::string path_text(const fs::path& p) { return paths::to_valid_utf8(p.string()); }

// Any run of single quotes is removed at each end: "''ab''" becomes "ab".
std::string strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
  return std::string(text);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a `to` that contains `from` is not replaced
  // again.
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

// The last lines of one output stream, as they arrive on its reader thread.
class LineTail {
 public:
  void add(std::string_view line) {
    // The '\r' of a CRLF line ending is dropped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // add runs on the stream's reader thread while lines may be called from the waiting one, hence
    // the lock.
    std::lock_guard lock(mutex_);
    lines_.emplace_back(paths::to_valid_utf8(line));
    // Past twelve lines the oldest is dropped.
    if (lines_.size() > kTailLines) lines_.pop_front();
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// One processor's texts substituted one after another against a single allowance, so
// that many arguments cannot add up to more than one long one may hold.
class Substitution {
 public:
  Substitution(const ProcessorVariables& variables, const fs::path& shared) : variables_(variables), shared_(shared) {}

  Result<std::string> operator()(std::string_view text) {
    auto value = substitute_processor_arg(text, variables_, shared_, left_);
    // Each result's size comes off the allowance; min stops left_ from wrapping when a resolved
    // library path made the result longer than what was left. Example: a 100-byte result taken
    // from 1048576 leaves 1048476 for the next text.
    if (value) left_ -= std::min(left_, value->size());
    return value;
  }

 private:
  // Both are references, so a Substitution must not outlive the variables or the path it was built
  // with.
  const ProcessorVariables& variables_;
  const fs::path& shared_;
  std::size_t left_ = kProcessorArgumentsLimit;
};

UserError processor_failed(std::string_view display, std::string message) {
  return user_error(ErrorCode::minecraft_install, fmt::format("Ошибка установки {}", display), std::move(message));
}

// Runs one processor to its end; a failure already carries the tail of its output.
Status run_processor(const std::vector<std::string>& args, const std::string& main_class,
                     const ProcessorContext& context, const InstallServices& services) {
  LineTail out, err;
  auto log_line = [&](LineTail& tail) {
    return [&services, &tail, &main_class](std::string_view line) {
      tail.add(line);
      services.logger.log_info("minecraft", fmt::format("[{}] {}", main_class, paths::to_valid_utf8(line)));
    };
  };
  platform::ProcessSpec spec;
  spec.program = context.java;
  spec.args = args;
  // Processors run with the shared folder as their working directory.
  spec.working_dir = context.shared;
  spec.stdout_mode = platform::StreamMode::pipe;
  spec.stderr_mode = platform::StreamMode::pipe;
  auto process = platform::Process::start(spec, log_line(out), log_line(err));
  if (!process) {
    return fail(ErrorCode::minecraft_install, fmt::format("Не удалось запустить установщик {}", context.display_name),
                process.error().message);
  }
  // A failed wait means the timeout passed or the token was cancelled; either way the process is
  // killed and waited for before anything is reported.
  auto status = process->wait_for(services.processor_timeout, services.token);
  if (!status) {
    process->kill();
    (void)process->wait();
    // Cancellation is told apart from a hang only after the kill, so it reports as cancelled
    // rather than as a stuck processor.
    if (services.token.is_cancelled()) return fail(cancelled_error());
    const std::string tail = output_tail(err.lines(), out.lines());
    services.logger.log_error("minecraft", fmt::format("Процессор {} завис: {}", main_class, tail));
    return fail(processor_failed(
        context.display_name,
        fmt::format("Процессор {} не завершился за {} с и был остановлен.\n{}", main_class,
                    std::chrono::duration_cast<std::chrono::seconds>(services.processor_timeout).count(), tail)));
  }
  if (status->success()) return {};
  const std::string tail = output_tail(err.lines(), out.lines());
  services.logger.log_error("minecraft", fmt::format("Сбой процессора {}: {}", main_class, tail));
  // Without an exit code, the status's own description is shown instead.
  const std::string ended = status->exit_code ? fmt::format("завершился с кодом {}", *status->exit_code)
                                              : fmt::format("остановлен ({})", status->describe());
  return fail(processor_failed(context.display_name, fmt::format("Процессор {} {}.\n{}", main_class, ended, tail)));
}

}  // namespace

Result<ProcessorVariables> processor_variables(const std::map<std::string, InstallProfileDataEntry>& data,
                                               const ProcessorContext& context) {
  ProcessorVariables vars;
  // The fixed names come first; a profile data entry of the same name is assigned later and
  // replaces them.
  vars["SIDE"] = "client";
  vars["MINECRAFT_JAR"] = path_text(fs::absolute(paths::client_jar_path(context.shared, context.minecraft)));
  vars["ROOT"] = path_text(fs::absolute(context.shared));
  vars["MINECRAFT_VERSION"] = context.minecraft;
  vars["LIBRARY_DIR"] = path_text(fs::absolute(context.shared / "libraries"));
  vars["INSTALLER"] = path_text(fs::absolute(context.installer));
  for (const auto& [name, entry] : data) {
    // An entry with no client value defines nothing, so its "{NAME}" stays in the arguments as
    // written.
    if (!entry.client) continue;
    // A client value equal to a data-file key such as "/data/client.lzma" becomes the absolute
    // path of the copy in the work folder; any other value goes through resolve_processor_value.
    if (auto copied = context.data_files.find(*entry.client); copied != context.data_files.end()) {
      vars[name] = path_text(fs::absolute(copied->second));
      continue;
    }
    auto value = resolve_processor_value(context.shared, *entry.client);
    if (!value) return std::unexpected(value.error());
    vars[name] = std::move(*value);
  }
  return vars;
}

Result<std::vector<ProcessorOutput>> processor_outputs(const InstallProfileProcessor& processor,
                                                       const ProcessorVariables& variables, const fs::path& shared) {
  std::vector<ProcessorOutput> outputs;
  const fs::path root = fs::absolute(shared).lexically_normal();
  // One Substitution serves every output, so all of a processor's output paths and digests share
  // one allowance.
  Substitution substitute(variables, shared);
  for (const auto& [key, value] : processor.outputs) {
    auto path = substitute(key);
    if (!path) return std::unexpected(path.error());
    auto expected = substitute(value);
    if (!expected) return std::unexpected(expected.error());
    const fs::path file = fs::path(*path).lexically_normal();
    // A path counts as inside only when it is absolute, lies lexically below the shared folder,
    // and has no link on the way that leads out; a relative result fails.
    const bool inside = file.is_absolute() && paths::is_within(root, file) && fsutil::ensure_inside_root(root, file);
    if (!inside) {
      return fail(ErrorCode::minecraft_install, "Небезопасный путь в профиле установщика",
                  fmt::format("Результат процессора «{}» лежит вне общей папки игры.", mc_version::shown_name(*path)));
    }
    outputs.push_back({file, strip_quotes(*expected)});
  }
  return outputs;
}

bool processor_outputs_intact(const std::vector<ProcessorOutput>& outputs, const CancelToken& token) {
  // A processor that declares no outputs never counts as done, so it always runs.
  if (outputs.empty()) return false;
  for (const auto& output : outputs) {
    std::error_code ec;
    const auto status = fs::status(output.path, ec);
    // A missing, non-regular or empty file means the processor must run.
    if (ec || !fs::is_regular_file(status) || fs::file_size(output.path, ec) == 0 || ec) return false;
    // ".tsrg" files, and digests that are not SHA-1 hex (such as an unreplaced "{NAME}"), are
    // checked only for being present and non-empty.
    if (output.path.string().ends_with(".tsrg") || !is_sha1_hex(output.expected)) continue;
    auto digest = hash::hash_file(output.path, hash::Algorithm::Sha1, token);
    if (!digest || !paths::iequals_ascii(*digest, output.expected)) return false;
  }
  return true;
}

Result<std::string> read_main_class(const fs::path& jar) {
  const archive::ReaderErrors errors{.code = ErrorCode::minecraft_install,
                                     .open = archive::Wording{"Не найден JAR процессор", "{path}: {text}"},
                                     .unreadable = {"Повреждённый JAR процессор", "{path}: {text}"},
                                     .entry = {"Повреждённый JAR процессор", "{path}: {text}"}};
  auto manifest =
      archive::read_entry(jar, archive::Format::zip, "META-INF/MANIFEST.MF", kManifestLimit, CancelToken(), errors);
  if (!manifest) return std::unexpected(manifest.error());
  if (!*manifest) return fail(ErrorCode::minecraft_install, "Не найден MANIFEST.MF в процессоре", jar.string());
  // A line break followed by a space continues the previous line: "Main-Class: a.\n b.Main" joins
  // to "Main-Class: a.b.Main".
  std::string text = replace_all(replace_all(std::move(**manifest), "\r\n ", ""), "\n ", "");
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.starts_with("Main-Class:")) continue;
    const auto value = paths::trim_white_space(line.substr(11));
    // The first non-empty Main-Class wins; an empty one lets the search go on.
    if (!value.empty()) return std::string(value);
  }
  return fail(ErrorCode::minecraft_install, "В процессоре не указан Main-Class", jar.string());
}

std::string output_tail(const std::vector<std::string>& err_lines, const std::vector<std::string>& out_lines,
                        std::size_t count) {
  std::vector<std::string_view> lines(err_lines.begin(), err_lines.end());
  // An empty line separates the stderr lines from the stdout lines that follow.
  lines.emplace_back();
  lines.insert(lines.end(), out_lines.begin(), out_lines.end());
  // Only the last `count` of the joined lines stay. Example with count 5: errors e1 and e2 and
  // output o1 to o4 give seven lines, so first = 2 and the tail starts with the empty separator:
  // "\no1\no2\no3\no4".
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

Status run_install_processors(const std::map<std::string, InstallProfileDataEntry>& data,
                              const std::vector<InstallProfileProcessor>& processors, const ProcessorContext& context,
                              const InstallServices& services) {
  const auto selected = client_processors(processors);
  // With no client processor, the variables are not even built.
  if (selected.empty()) return {};
  auto variables = processor_variables(data, context);
  if (!variables) return std::unexpected(variables.error());
  // The loader's repository is the one extra place artifacts are fetched from, ahead of the fixed
  // ones.
  const std::vector<std::string> repositories{context.repository_base};
  auto digest_of = [&](std::string_view coordinate) -> std::string {
    // The lookup is by the coordinate's maven path; no match gives an empty digest, which leaves
    // ensure_maven_artifact to find one beside the file or in the repository.
    auto found = context.digests.find(mc_version::maven_path(paths::trim_white_space(coordinate)).path);
    return found == context.digests.end() ? std::string() : found->second;
  };

  const std::size_t n = selected.size();
  for (std::size_t k = 0; k < n; ++k) {
    const InstallProfileProcessor& processor = *selected[k];
    if (auto ok = services.token.check_cancelled(); !ok) return ok;
    report_install_progress(services.progress, ProgressStage::loader,
                            fmt::format("Сборка {} ({}/{})", context.display_name, k + 1, n), 0, k, n);
    auto outputs = processor_outputs(processor, *variables, context.shared);
    if (!outputs) return std::unexpected(outputs.error());
    // When every output already matches, the processor is skipped without fetching or running
    // anything.
    if (processor_outputs_intact(*outputs, services.token)) continue;

    // The jar first, then its class path, each checked before anything runs.
    std::vector<std::string> coordinates{processor.jar};
    coordinates.insert(coordinates.end(), processor.classpath.begin(), processor.classpath.end());
    std::vector<fs::path> files;
    for (const auto& coordinate : coordinates) {
      auto file = ensure_maven_artifact(context.shared, coordinate, repositories, digest_of(coordinate), services);
      if (!file) return std::unexpected(file.error());
      files.push_back(fs::absolute(*file));
    }
    // The main class comes from the processor's own jar, which is the first file.
    auto main_class = read_main_class(files.front());
    if (!main_class) return std::unexpected(main_class.error());
    std::vector<std::string> class_path;
    for (const auto& file : files) class_path.push_back(path_text(file));

    // The command is "-cp", then the class path joined by the platform's separator, then the main
    // class, then the processor's arguments.
    std::vector<std::string> args{
        "-cp", fmt::format("{}", fmt::join(class_path, std::string(1, services.platform.class_path_separator))),
        *main_class};
    // The arguments get an allowance of their own, apart from the one the outputs used.
    Substitution substitute(*variables, context.shared);
    for (const auto& arg : processor.args) {
      auto value = substitute(arg);
      if (!value) return std::unexpected(value.error());
      args.push_back(std::move(*value));
    }
    services.logger.log_info("minecraft",
                             fmt::format("Процессор {} [{}/{}]: {}", context.display_name, k + 1, n, *main_class));
    // The first processor that fails stops the rest.
    if (auto ran = run_processor(args, *main_class, context, services); !ran) return ran;
  }
  return {};
}

}  // namespace vexa::installer
