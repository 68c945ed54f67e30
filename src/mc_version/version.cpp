/*
 * Loads a version and its inheritsFrom chain from the shared versions folder and merges them into
 * one ResolvedVersion. read_chain reads the files from the requested id up to the root, checking
 * each id and stopping on a cycle. load_version then applies the files root first through Merger,
 * which overwrites or appends fields and merges resolved libraries into two KeyedLibraries, one
 * for ordinary libraries and one for natives. Names that become paths are checked only on the
 * merged result, and ordinary libraries are listed before natives.
 */
#include "mc_version/version.h"

#include "fsutil/fsutil.h"

#include <fmt/format.h>

#include <iterator>
#include <set>
#include <unordered_map>

#include "mc_version/path_piece.h"

namespace vexa::mc_version {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnsafeTitle = "Небезопасный путь в описании версии";

// Turns check_path_piece's reason into the error, showing the name through shown_name.
Status check_piece(std::string_view what, std::string_view piece) {
  if (auto reason = check_path_piece(piece))
    return fail(ErrorCode::minecraft_install, std::string(kUnsafeTitle),
                fmt::format("{} «{}»: {}.", what, shown_name(piece), *reason));
  return {};
}

// The names the installers and the launch turn into paths under the shared folder.
Status check_named_files(const ResolvedVersion& v) {
  // Both ids are checked because each can name a folder under the shared root.
  if (auto s = check_version_id(v.id); !s) return s;
  if (auto s = check_version_id(v.clientVersion); !s) return s;
  // An empty asset set is not checked; only a name that is given goes through the path rules.
  if (!v.assets.empty())
    if (auto s = check_piece("Набор ресурсов", v.assets); !s) return s;
  if (v.assetIndex) {
    if (auto s = check_piece("Индекс ресурсов", v.assetIndex->id); !s) return s;
    // The index digest is checked as a single name only when one is given.
    if (!v.assetIndex->sha1.empty())
      if (auto s = check_piece("Контрольная сумма индекса ресурсов", v.assetIndex->sha1); !s) return s;
  }
  if (v.logging && v.logging->client)
    if (auto s = check_piece("Файл настроек журнала", v.logging->client->file.id); !s) return s;
  return {};
}

// The merge key: the version never takes part, so a child's library of another version
// replaces the parent's; classifier variants stay apart.
std::string merge_key(const ResolvedLibrary& lib) {
  std::string key = lib.group + ":" + lib.artifact;
  // "org.lwjgl:lwjgl" without a classifier, and "org.lwjgl:lwjgl-natives-linux;" with classifier
  // natives-linux.
  if (!lib.classifier.empty()) key += "-" + lib.classifier + ";";
  return key;
}

// Libraries in first-seen order, each key once; a later library with a key already
// listed takes the earlier one's place. The index keeps each merge a single lookup.
class KeyedLibraries {
 public:
  void merge(ResolvedLibrary lib) {
    // The position is recorded only on first insertion. A replacement therefore keeps the slot
    // where the key was first seen, so a child's library stands where the parent's stood.
    auto [it, inserted] = index_.try_emplace(merge_key(lib), list_.size());
    if (inserted) list_.push_back(std::move(lib));
    else list_[it->second] = std::move(lib);
  }
  // Leaves list_ holding moved-from values, so call this only once.
  void move_into(std::vector<ResolvedLibrary>& out) {
    for (auto& lib : list_) out.push_back(std::move(lib));
  }

 private:
  std::vector<ResolvedLibrary> list_;
  std::unordered_map<std::string, std::size_t> index_;
};

void append(std::vector<json::Value>& to, const std::vector<json::Value>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

struct Merger {
  ResolvedVersion result;
  KeyedLibraries ordinary;
  KeyedLibraries natives;

  // Files arrive root first, so each plain assignment lets the child win. With "replace" true,
  // both argument lists are replaced, even when the file gives an empty one.
  Status apply(const RawVersionJson& file, const platform::Platform& platform) {
    if (file.arguments) {
      if (file.replace.value_or(false)) {
        result.gameArguments = file.arguments->game;
        result.jvmArguments = file.arguments->jvm;
      } else {
        append(result.gameArguments, file.arguments->game);
        append(result.jvmArguments, file.arguments->jvm);
      }
    }
    // Any given value overrides, an empty text included, unlike the fields below.
    if (file.minecraftArguments) result.minecraftArguments = file.minecraftArguments;
    // An empty main class, type or asset set keeps the value an earlier file gave.
    if (file.mainClass && !file.mainClass->empty()) result.mainClass = *file.mainClass;
    if (file.type && !file.type->empty()) result.type = *file.type;
    if (file.assets && !file.assets->empty()) result.assets = *file.assets;
    if (file.assetIndex) result.assetIndex = file.assetIndex;
    // A logging section without a client entry is ignored and leaves the earlier one in place.
    if (file.logging && file.logging->client) result.logging = file.logging;
    for (const auto& [name, artifact] : file.downloads) result.downloads[name] = artifact;
    if (file.javaVersion) result.javaVersion = file.javaVersion;
    // A path failure in any file's libraries fails the whole load.
    auto libraries = resolve_libraries(file.libraries, platform);
    if (!libraries) return std::unexpected(std::move(libraries.error()));
    // Natives and ordinary libraries are keyed separately, so a natives record never replaces an
    // ordinary one with the same key.
    for (auto& lib : *libraries) (lib.native ? natives : ordinary).merge(std::move(lib));
    return {};
  }
};

// The chain from the requested file (first) to the root (last).
Result<std::vector<RawVersionJson>> read_chain(const fs::path& shared_root, std::string_view id) {
  std::vector<RawVersionJson> chain;
  std::set<std::string, std::less<>> visited;
  std::string current(id);
  while (true) {
    // Any id seen twice ends the walk: a→b→a fails with "a", and so does a version that inherits
    // from itself.
    if (!visited.insert(current).second)
      return fail(ErrorCode::minecraft_install, "Циклическая зависимость версий", current);
    // The id is checked before it is used to build a path, so a bad id never reaches the file
    // system.
    if (auto s = check_version_id(current); !s) return std::unexpected(std::move(s.error()));
    const fs::path path = version_json_path(shared_root, current);
    // A missing file gives an empty optional, handled next; a read failure or a file over the size
    // cap is returned as an error.
    auto text = fsutil::read_file_if_present(path, fsutil::kMaxDataFileBytes);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text)
      return fail(ErrorCode::minecraft_install, "Отсутствует описание версии",
                  fmt::format("Не найден файл версии {}.", path.string()));
    auto file = read_version_json(**text);
    if (!file)
      return fail(ErrorCode::minecraft_install, "Повреждённый JSON версии",
                  fmt::format("{}: {}", path.string(), file.error().text()));
    // The parent id is copied before the file is moved into the chain.
    std::optional<std::string> parent = file->inheritsFrom;
    chain.push_back(std::move(*file));
    if (!parent) return chain;
    current = std::move(*parent);
  }
}

}  // namespace

fs::path version_json_path(const fs::path& shared_root, std::string_view id) {
  // For example, root/versions/1.20.1/1.20.1.json.
  return shared_root / "versions" / fs::path(std::string(id)) / fs::path(std::string(id) + ".json");
}

Status check_version_id(std::string_view id) { return check_piece("Идентификатор версии", id); }

Result<ResolvedVersion> load_version(const fs::path& shared_root, std::string_view id,
                                     const platform::Platform& platform) {
  auto chain = read_chain(shared_root, id);
  if (!chain) return std::unexpected(std::move(chain.error()));
  Merger merger;
  const RawVersionJson& root = chain->back();
  // The id comes from the requested file, and clientVersion only from the root.
  merger.result.id = chain->front().id;
  merger.result.clientVersion = root.clientVersion ? *root.clientVersion : root.id;
  // "release" is set before the files are applied, so any file's non-empty type overrides it.
  merger.result.type = "release";
  for (auto file = chain->rbegin(); file != chain->rend(); ++file)
    if (auto s = merger.apply(*file, platform); !s) return std::unexpected(std::move(s.error()));
  ResolvedVersion& v = merger.result;
  if (v.mainClass.empty())
    return fail(ErrorCode::minecraft_install, "Некорректное описание версии",
                fmt::format("Отсутствует mainClass в {}", v.id));
  // Only the merged values are checked, since those are the names that become paths.
  if (auto s = check_named_files(v); !s) return std::unexpected(std::move(s.error()));
  merger.ordinary.move_into(v.libraries);
  // Natives are appended after all ordinary libraries.
  merger.natives.move_into(v.libraries);
  return std::move(v);
}

}  // namespace vexa::mc_version
