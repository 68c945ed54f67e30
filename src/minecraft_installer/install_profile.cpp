/*
 * Reads the install profile records through json::Record, then settles a profile's form by trying
 * the legacy record before the modern one. Client processors are picked out as pointers into the
 * caller's vector. A processor argument is rewritten in one left-to-right pass that replaces known
 * "{NAME}" placeholders under a byte allowance. The result then goes through
 * resolve_processor_value, which turns a bracketed coordinate into a library path checked by the
 * maven path rules.
 */
#include "minecraft_installer/install_profile.h"

#include <fmt/format.h>

#include "mc_version/maven.h"
#include "mc_version/path_piece.h"
#include "paths/paths.h"

namespace vexa::installer {

namespace fs = std::filesystem;

json::ReadResult<InstallProfileDataEntry> InstallProfileDataEntry::read_json(const json::Value& v) {
  json::Record r(v, "struct InstallProfileDataEntry");
  InstallProfileDataEntry e;
  r.optional("client", e.client);
  return r.finish(std::move(e));
}

json::ReadResult<InstallProfileProcessor> InstallProfileProcessor::read_json(const json::Value& v) {
  json::Record r(v, "struct InstallProfileProcessor");
  InstallProfileProcessor p;
  // Only "jar" must be present; "sides" stays optional, so an absent list and an empty one both
  // reach runs_on_client, which treats each as the client.
  r.required("jar", p.jar).defaulted("classpath", p.classpath).defaulted("args", p.args);
  r.defaulted("outputs", p.outputs).optional("sides", p.sides);
  return r.finish(std::move(p));
}

json::ReadResult<ModernInstallProfile> ModernInstallProfile::read_json(const json::Value& v) {
  json::Record r(v, "struct ModernInstallProfile");
  ModernInstallProfile p;
  r.optional("version", p.version).optional("path", p.path).optional("minecraft", p.minecraft);
  r.optional("json", p.json).defaulted("data", p.data).defaulted("libraries", p.libraries);
  r.defaulted("processors", p.processors);
  return r.finish(std::move(p));
}

json::ReadResult<LegacyInstallMeta> LegacyInstallMeta::read_json(const json::Value& v) {
  json::Record r(v, "struct LegacyInstallMeta");
  LegacyInstallMeta m;
  r.optional("target", m.target).optional("path", m.path).optional("filePath", m.filePath);
  return r.finish(std::move(m));
}

json::ReadResult<LegacyInstallProfile> LegacyInstallProfile::read_json(const json::Value& v) {
  json::Record r(v, "struct LegacyInstallProfile");
  LegacyInstallProfile p;
  r.required("install", p.install);
  // "versionInfo" is taken raw, so any JSON value, null included, is kept as the version file.
  const json::Value* info = r.raw("versionInfo");
  // An error already met on "install" is returned before the missing "versionInfo" check, so the
  // earlier error is the one reported.
  if (auto s = r.status(); !s) return std::unexpected(s.error());
  if (!info) return std::unexpected(json::missing_field("versionInfo"));
  p.versionInfo = json::without_repeat_notes(*info);
  return p;
}

std::optional<InstallProfile> read_install_profile(std::string_view text) {
  // Text that is not strict JSON gives none.
  auto doc = json::parse_strict(text, json::RepeatedKeys::keep_last);
  if (!doc) return std::nullopt;
  if (auto legacy = json::read<LegacyInstallProfile>(*doc)) return InstallProfile(std::move(*legacy));
  if (auto modern = json::read<ModernInstallProfile>(*doc)) return InstallProfile(std::move(*modern));
  return std::nullopt;
}

bool runs_on_client(const InstallProfileProcessor& processor) {
  if (!processor.sides || processor.sides->empty()) return true;
  for (const auto& side : *processor.sides)
    if (side == "client") return true;
  return false;
}

std::vector<const InstallProfileProcessor*> client_processors(const std::vector<InstallProfileProcessor>& processors) {
  // The pointers point into `processors`, so they stay valid only while that vector lives and is
  // not resized.
  std::vector<const InstallProfileProcessor*> out;
  for (const auto& p : processors)
    if (runs_on_client(p)) out.push_back(&p);
  return out;
}

Result<fs::path> library_file(const fs::path& shared, std::string_view coordinate) {
  const auto m = mc_version::maven_path(coordinate);
  // The coordinate's maven path is refused before any path below `shared` is built from it; the
  // message shows the coordinate through shown_name.
  if (auto reason = mc_version::unsafe_maven_path(m)) {
    return fail(ErrorCode::minecraft_install, "Небезопасный путь в профиле установщика",
                fmt::format("Координата «{}»: {}.", mc_version::shown_name(coordinate), *reason));
  }
  return paths::library_path(shared, m.path);
}

Result<std::string> resolve_processor_value(const fs::path& shared, std::string_view value) {
  const std::string_view text = paths::trim_white_space(value);
  // Example: " [a:b:1] " is trimmed to "[a:b:1]", its brackets are dropped, and the library file
  // of "a:b:1" comes back as an absolute UTF-8 path.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    auto file = library_file(shared, text.substr(1, text.size() - 2));
    if (!file) return std::unexpected(file.error());
    return paths::to_valid_utf8(fs::absolute(*file).string());
  }
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
    return std::string(text.substr(1, text.size() - 2));
  // A lone "'" is shorter than two characters and so falls through to here unchanged.
  return std::string(text);
}

Result<std::string> substitute_processor_arg(std::string_view arg, const std::map<std::string, std::string>& variables,
                                             const fs::path& shared, std::size_t limit) {
  std::string text;
  auto append = [&](std::string_view piece) {
    // text never grows past limit, because a piece is appended only when it fits, so limit -
    // text.size() cannot wrap below zero.
    if (piece.size() > limit - text.size()) return false;
    text.append(piece);
    return true;
  };
  // Values go in as they are and are never searched again: variables that name each
  // other cannot make the work or the result outgrow the argument and the values.
  bool fits = true;
  std::size_t at = 0;
  while (fits && at < arg.size()) {
    // The placeholder candidate is the last "{" before the next "}"; looking back no
    // further than where this step began keeps the whole pass linear.
    const auto close = arg.find('}', at);
    const auto end = close == std::string_view::npos ? arg.size() : close + 1;
    const auto step = arg.substr(at, end - at);
    // Trace: "a{X}b" with X="1" finds '}' at 3 and the last '{' of "a{X}" at 1, then appends "a"
    // and "1"; the next step "b" has no '}' and is copied, giving "a1b". In "{{X}}" only the inner
    // braces match, giving "{1}".
    const auto brace = close == std::string_view::npos ? std::string_view::npos : step.rfind('{');
    if (brace == std::string_view::npos) {
      fits = append(step);
      at = end;
      continue;
    }
    const auto open = at + brace;
    fits = append(arg.substr(at, open - at));
    // A name with no variable is copied through with its braces.
    const auto found = variables.find(std::string(arg.substr(open + 1, close - open - 1)));
    fits =
        fits && append(found == variables.end() ? arg.substr(open, close + 1 - open) : std::string_view(found->second));
    at = close + 1;
  }
  if (!fits) {
    return fail(ErrorCode::minecraft_install, "Некорректный профиль установщика",
                fmt::format("После подстановки переменных аргументы процессора занимают больше {} МБ. "
                            "Установщик загрузчика повреждён или подменён.",
                            kProcessorArgumentsLimit >> 20));
  }
  // Resolution runs on the substituted text, so an argument whose variables expand to
  // "[coordinate]" also becomes a library path.
  return resolve_processor_value(shared, text);
}

}  // namespace vexa::installer
