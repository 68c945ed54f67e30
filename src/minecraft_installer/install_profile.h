#pragma once
// "install_profile.json" of a Forge or NeoForge installer in its two forms, the choice
// of the processors that run on the client, and the rules that turn a profile value or
// a processor argument into the text a processor is given.
//
// The records may also be given as arrays of their values in field order; keys they do
// not list are skipped; a listed key given twice fails the read, while "data" and
// "outputs" keep the later of two equal keys.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/user_error.h"
#include "json/strict.h"
#include "mc_version/version_file.h"

namespace vexa::installer {

struct InstallProfileDataEntry {
  std::optional<std::string> client;  // the server's value is never read

  static json::ReadResult<InstallProfileDataEntry> read_json(const json::Value& v);
};

struct InstallProfileProcessor {
  std::string jar;  // maven coordinate
  std::vector<std::string> classpath;
  std::vector<std::string> args;
  std::map<std::string, std::string> outputs;  // output file -> expected SHA-1, both before substitution
  std::optional<std::vector<std::string>> sides;

  static json::ReadResult<InstallProfileProcessor> read_json(const json::Value& v);
};

struct ModernInstallProfile {
  std::optional<std::string> version;
  std::optional<std::string> path;
  std::optional<std::string> minecraft;
  std::optional<std::string> json;
  std::map<std::string, InstallProfileDataEntry> data;
  std::vector<mc_version::RawLibrary> libraries;
  std::vector<InstallProfileProcessor> processors;

  static json::ReadResult<ModernInstallProfile> read_json(const json::Value& v);
};

struct LegacyInstallMeta {
  std::optional<std::string> target;    // the version id
  std::optional<std::string> path;      // maven coordinate of the universal jar
  std::optional<std::string> filePath;  // the universal jar's entry in the installer

  static json::ReadResult<LegacyInstallMeta> read_json(const json::Value& v);
};

struct LegacyInstallProfile {
  LegacyInstallMeta install;
  json::Value versionInfo;  // the whole version file; null counts as given

  static json::ReadResult<LegacyInstallProfile> read_json(const json::Value& v);
};

using InstallProfile = std::variant<LegacyInstallProfile, ModernInstallProfile>;

// The legacy form is tried first: every key of the modern form is optional, so an old
// profile (with "install" and "versionInfo") would otherwise read as an empty modern one.
// None when the text reads as neither.
std::optional<InstallProfile> read_install_profile(std::string_view text);

// A processor runs on the client when it names no sides, an empty list, or exactly
// "client" among them.
bool runs_on_client(const InstallProfileProcessor& processor);
// The client's processors in profile order.
std::vector<const InstallProfileProcessor*> client_processors(const std::vector<InstallProfileProcessor>& processors);

// A value trimmed; "[coordinate]" becomes the absolute path of that library below
// `shared`, "'text'" the text between the quotes, anything else stays. A coordinate
// whose path the path rules refuse is an error: it would lead out of the libraries.
Result<std::string> resolve_processor_value(const std::filesystem::path& shared, std::string_view value);
// The most that the substituted arguments of one processor may hold together: far more
// than any command line the systems pass on.
inline constexpr std::size_t kProcessorArgumentsLimit = 1 << 20;

// Every "{NAME}" of a variable in `arg` replaced by its value, in one pass (a value is
// not searched for further names), then resolve_processor_value. A result longer than
// `limit` bytes (what is left of the processor's whole allowance) is a
// "minecraft-install" error.
Result<std::string> substitute_processor_arg(std::string_view arg, const std::map<std::string, std::string>& variables,
                                             const std::filesystem::path& shared,
                                             std::size_t limit = kProcessorArgumentsLimit);

// The file of a maven coordinate below `shared`'s libraries, when the path rules allow
// it; otherwise the "minecraft-install" error naming the coordinate.
Result<std::filesystem::path> library_file(const std::filesystem::path& shared, std::string_view coordinate);

}  // namespace vexa::installer
