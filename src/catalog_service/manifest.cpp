/*
 * Reads, checks and fetches a pack's file manifest. parse_pack_manifest reads the raw record, with
 * detail::read_manifest_quickly first and the strict reader when that gives nothing. It then
 * checks the archives, validates the files in chunks on a thread pool, and uses PrefixIndex over
 * the NFC forms of the paths to refuse duplicates and files lying under another file.
 * fetch_verified_manifest chains the description download, the manifest download, parsing and
 * check_manifest_matches, stopping at the first error.
 */
#include "catalog_service/manifest.h"

#include <chrono>
#include <deque>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "catalog_service/manifest_reader.h"
#include "catalog_service/pack_descriptions.h"
#include "http/download_pool.h"
#include "http/policy.h"
#include "http/request.h"
#include "paths/paths.h"

namespace vexa::json {

// The error lists every accepted name, built from kFileModes rather than a second list.
ReadResult<catalog::FileMode> Reader<catalog::FileMode>::read(const Value& v) {
  auto text = json::read<std::string>(v);
  if (!text) return std::unexpected(text.error());
  if (auto mode = catalog::file_mode_of(*text)) return *mode;
  std::vector<std::string_view> names;
  for (auto mode : catalog::kFileModes) names.push_back(catalog::file_mode_text(mode));
  return std::unexpected(unknown_variant(*text, names));
}

// The shape follows which members are strings: a string url wins even when archive and entry are
// present too, archive and entry count only together, and anything else, a non-object included,
// fails with both shapes listed.
ReadResult<catalog::ManifestFileSource> Reader<catalog::ManifestFileSource>::read(const Value& v) {
  if (v.is_object()) {
    const auto string_member = [&](std::string_view key) -> const std::string* {
      auto it = v.find(key);
      return it != v.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    if (const auto* url = string_member(catalog::kSourceUrlKey)) return catalog::UrlSource{*url};
    const auto* archive = string_member(catalog::kSourceArchiveKey);
    const auto* entry = string_member(catalog::kSourceEntryKey);
    if (archive && entry) return catalog::ArchiveSource{*archive, *entry};
  }
  return std::unexpected(
      no_variant_matched("untagged enum ManifestFileSource",
                         {{catalog::kSourceUrlKey}, {catalog::kSourceArchiveKey, catalog::kSourceEntryKey}}));
}

}  // namespace vexa::json

namespace vexa::catalog {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::seconds kManifestTimeout{30};

UserError invalid(std::string title, std::string message) {
  return user_error(ErrorCode::manifest_invalid, std::move(title), std::move(message));
}

// Only lower-case hex counts, so an upper-case digest is refused, not folded.
bool is_sha256_hex(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_archive_id(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_valid_archive(const ManifestArchive& a) {
  return is_archive_id(a.id) && http::is_allowed_download_url(a.url) && a.size >= 1 && a.size <= kMaxArchiveSize &&
         is_sha256_hex(a.sha256);
}

// Looks texts up by a polynomial hash whose prefixes come for free while scanning, so
// that testing every folder prefix of every path costs one pass over the paths. The
// base is random per process: a hostile manifest cannot aim for collisions.
__extension__ typedef unsigned __int128 U128;

class PrefixIndex {
 public:
  void reserve(std::size_t n) { map_.reserve(n); }
  // Adds a text of the given hash.
  void add(const std::string_view* text, std::uint64_t h) { map_.emplace(h, text); }

  // An equal hash only makes a candidate: each stored text with that hash is compared in full, so
  // a collision costs time but never gives a wrong answer.
  bool contains(std::string_view s, std::uint64_t h) const {
    auto [first, last] = map_.equal_range(h);
    for (auto it = first; it != last; ++it)
      if (*it->second == s) return true;
    return false;
  }

  // Adds one byte as h·base + c + 1 modulo 2^61 − 1; the +1 keeps a zero byte from hashing like no
  // byte, so hash("") is 0 but a single zero byte gives 1, and hash("a") is 98 for any base.
  static std::uint64_t step(std::uint64_t h, unsigned char c) { return mod(static_cast<U128>(h) * base() + c + 1); }
  static std::uint64_t hash(std::string_view s) {
    std::uint64_t h = 0;
    for (unsigned char c : s) h = step(h, c);
    return h;
  }

 private:
  static constexpr std::uint64_t kPrime = (1ull << 61) - 1;
  // Uses 2^61 ≡ 1 modulo the prime: the bits above 61 are added to the low 61 bits, twice to
  // absorb the carry, and one subtraction brings the value below kPrime.
  static std::uint64_t mod(U128 x) {
    std::uint64_t r = static_cast<std::uint64_t>(x & kPrime) + static_cast<std::uint64_t>(x >> 61);
    r = (r & kPrime) + (r >> 61);
    return r >= kPrime ? r - kPrime : r;
  }
  static std::uint64_t base() {
    static const std::uint64_t b = [] {
      std::random_device rd;
      const std::uint64_t x = (std::uint64_t{rd()} << 32) ^ rd();
      return 256 + x % (kPrime - 512);
    }();
    return b;
  }

  std::unordered_multimap<std::uint64_t, const std::string_view*> map_;
};

// The first file, in order, one of whose folder prefixes is itself a file.
std::optional<std::size_t> first_folder_conflict(const std::vector<std::string_view>& nfc_paths,
                                                 const PrefixIndex& index) {
  for (std::size_t i = 0; i < nfc_paths.size(); ++i) {
    const std::string_view p = nfc_paths[i];
    std::uint64_t h = 0;
    for (std::size_t pos = 0; pos < p.size(); ++pos) {
      // At each '/', h is the hash of the characters before it, because the slash is stepped in
      // only after the test; with a file "a", the path "a/b" is caught at position 1.
      if (p[pos] == '/' && index.contains(p.substr(0, pos), h)) return i;
      h = PrefixIndex::step(h, static_cast<unsigned char>(p[pos]));
    }
  }
  return std::nullopt;
}

// A file taken from an archive names an entry that must be a file at a safe path.
std::optional<UserError> check_archive_entry(std::string_view path, const ArchiveSource& source) {
  const std::string_view entry = source.entry;
  std::string_view folder = entry;
  while (folder.ends_with('/')) folder.remove_suffix(1);
  // Trailing slashes are stripped before the path check, so "mods/" is judged as "mods" and is
  // then refused as a folder even when "mods" is a safe path.
  const auto reason = paths::check_relative_path(folder.size() < entry.size() ? folder : entry);
  if (reason) {
    return invalid("Небезопасный путь в архиве",
                   fmt::format("Файл «{}» берётся из «{}» в архиве «{}»: {}.", path, entry, source.archive, *reason));
  }
  if (folder.size() < entry.size()) {
    return invalid(
        "Элемент архива — папка",
        fmt::format("Файл «{}» берётся из «{}» в архиве «{}», а это папка, а не файл.", path, entry, source.archive));
  }
  return std::nullopt;
}

// Files checked by one thread at a time in a large manifest.
constexpr std::size_t kValidateChunk = 1024;

// Consumes raw: its path, digest and source move into the result. Checks run as path, digest and
// size, source count, then the source itself, and the first failure is returned.
Result<ManifestFile> validate_file(RawManifestFile& raw, const std::unordered_set<std::string>& archive_ids) {
  const std::string& path = raw.path;
  if (auto reason = paths::check_relative_path(path))
    return fail(invalid("Небезопасный путь в манифесте", fmt::format("Файл «{}»: {}.", path, *reason)));
  if (!is_sha256_hex(raw.sha256) || raw.size > kMaxManifestFileSize)
    return fail(invalid("Некорректные метаданные файла в манифесте",
                        fmt::format("Файл «{}» имеет неверный размер или SHA-256.", path)));
  // Both set and both missing fail alike, so a file with a url and an archive source is refused.
  if (raw.source.has_value() == raw.url.has_value())
    return fail(
        invalid("Некорректный источник файла", fmt::format("Файл «{}»: укажите ровно один source или url.", path)));
  ManifestFileSource source = raw.url ? ManifestFileSource(UrlSource{std::move(*raw.url)}) : std::move(*raw.source);
  if (const auto* u = std::get_if<UrlSource>(&source)) {
    if (!http::is_allowed_download_url(u->url))
      return fail(invalid("Запрещённый URL файла", fmt::format("Файл «{}»: {}", path, u->url)));
  } else {
    const auto& a = std::get<ArchiveSource>(source);
    if (!archive_ids.contains(a.archive))
      return fail(invalid("Неизвестный архив в манифесте",
                          fmt::format("Файл «{}» ссылается на неизвестный архив «{}».", path, a.archive)));
    if (auto refused = check_archive_entry(path, a)) return fail(std::move(*refused));
  }
  return ManifestFile{std::move(raw.path), raw.size, std::move(raw.sha256), raw.mode, raw.required, std::move(source)};
}

}  // namespace

std::string_view file_mode_text(FileMode mode) { return mode == FileMode::initial ? "initial" : "managed"; }

std::optional<FileMode> file_mode_of(std::string_view text) {
  for (auto mode : kFileModes)
    if (text == file_mode_text(mode)) return mode;
  return std::nullopt;
}

json::ReadResult<ManifestJava> ManifestJava::read_json(const json::Value& v) {
  return json::read_record<ManifestJava>(v);
}

json::ReadResult<ManifestArchive> ManifestArchive::read_json(const json::Value& v) {
  return json::read_record<ManifestArchive>(v);
}

json::ReadResult<RawManifestFile> RawManifestFile::read_json(const json::Value& v) {
  return json::read_record<RawManifestFile>(v);
}

json::ReadResult<RawManifestJson> RawManifestJson::read_json(const json::Value& v) {
  return json::read_record<RawManifestJson>(v);
}

// Writes the same keys the reader tests, so each source shape reads back as itself.
Json to_json(const ManifestFileSource& source) {
  Json j = Json::object();
  if (const auto* u = std::get_if<UrlSource>(&source)) {
    j[kSourceUrlKey] = u->url;
  } else {
    const auto& a = std::get<ArchiveSource>(source);
    j[kSourceArchiveKey] = a.archive;
    j[kSourceEntryKey] = a.entry;
  }
  return j;
}

Json to_json(const ManifestJson& manifest) {
  Json j = Json::object();
  j["schemaVersion"] = manifest.schema_version;
  j["packId"] = manifest.pack_id;
  j["version"] = manifest.version;
  // A missing createdAt or java is written as null, not left out, so every key appears in every
  // manifest.
  j["createdAt"] = or_null(manifest.created_at);
  j["minecraft"] = manifest.minecraft;
  serialize_loader_field(j, manifest.loader);
  j["java"] = manifest.java ? Json{{"major", manifest.java->major}} : Json(nullptr);
  Json archives = Json::array();
  for (const auto& a : manifest.archives)
    archives.push_back(Json{{"id", a.id}, {"url", a.url}, {"size", a.size}, {"sha256", a.sha256}});
  j["archives"] = std::move(archives);
  Json files = Json::array();
  for (const auto& f : manifest.files) {
    Json file = Json::object();
    file["path"] = f.path;
    file["size"] = f.size;
    file["sha256"] = f.sha256;
    file["mode"] = file_mode_text(f.mode);
    file["required"] = f.required;
    file["source"] = to_json(f.source);
    files.push_back(std::move(file));
  }
  j["files"] = std::move(files);
  return j;
}

Result<ManifestJson> parse_pack_manifest(std::string_view text) {
  auto quick = detail::read_manifest_quickly(text);
  // The quick reader giving nothing is no error: the strict reader then decides, and its error
  // text is the one reported.
  auto raw = quick ? json::ReadResult<RawManifestJson>(std::move(*quick)) : json::read_text<RawManifestJson>(text);
  if (!raw) return fail(invalid("Некорректный JSON манифеста", raw.error().text()));
  if (raw->schema_version != 1)
    return fail(invalid("Неподдерживаемая версия манифеста", fmt::format("schemaVersion={}", raw->schema_version)));

  std::unordered_set<std::string> archive_ids;
  // Archives are checked before any file, since validate_file needs the whole set of declared ids.
  for (const auto& a : raw->archives) {
    if (!is_valid_archive(a))
      return fail(
          invalid("Некорректная запись архива в манифесте", fmt::format("Архив «{}» не прошёл проверку.", a.id)));
    archive_ids.insert(a.id);
  }

  // Each file is checked on its own, a large manifest's on several threads at once; the
  // failure reported is still the first in the manifest's order.
  const std::size_t n = raw->files.size();
  ManifestJson out;
  out.files.resize(n);
  // Rounded up: 2500 files give 3 chunks, the last holding 452.
  const std::size_t chunks = (n + kValidateChunk - 1) / kValidateChunk;
  // One slot per chunk, written only by the task for that chunk, so no lock is needed; it keeps
  // the index and error of that chunk's first failure.
  std::vector<std::optional<std::pair<std::size_t, UserError>>> first_failure(chunks);
  const auto validate_chunk = [&](std::size_t c) {
    for (std::size_t i = c * kValidateChunk; i < std::min(n, (c + 1) * kValidateChunk); ++i) {
      auto file = validate_file(raw->files[i], archive_ids);
      if (!file) {
        // The chunk stops here, leaving its later files default-built; the ordered pass below
        // returns before it reaches them.
        first_failure[c].emplace(i, std::move(file.error()));
        return;
      }
      out.files[i] = std::move(*file);
    }
  };
  // A single part is checked on this thread: the pool starts no thread for one item.
  (void)http::run_download_pool(chunks, std::thread::hardware_concurrency(), CancelToken(),
                                [&](std::size_t c, const CancelToken&) {
                                  // Each task returns success and records any failure in
                                  // first_failure instead, so the pool's result carries nothing
                                  // and is dropped; its token is fresh, so nothing outside cancels
                                  // the check.
                                  validate_chunk(c);
                                  return Status{};
                                });
  // NFC forms of the accepted paths: the paths themselves where they are ASCII (already
  // in every normal form), else normalised copies. Both stay where they are (the files
  // never move once placed, the copies live in a deque): the index points into them.
  std::vector<std::string_view> nfc_paths;
  std::deque<std::string> nfc_copies;
  // Needed: the index keeps pointers to these elements, and a reallocation would leave them
  // dangling.
  nfc_paths.reserve(n);
  PrefixIndex index;
  index.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Validation failures and duplicates meet in one ordered pass, so the reported error is the
    // earliest offending file's: a duplicate at index 5 comes before an invalid file at index 10,
    // and the other way round.
    if (const auto& failure = first_failure[i / kValidateChunk]; failure && failure->first == i)
      return std::unexpected(failure->second);
    const std::string& path = out.files[i].path;
    const std::string_view nfc = paths::nfc_view(path, nfc_copies);
    const std::uint64_t h = PrefixIndex::hash(nfc);
    // Compared in NFC form, so two spellings of one name that differ only in Unicode composition
    // count as the same path.
    if (index.contains(nfc, h))
      return fail(invalid("Дубликат пути в манифесте", fmt::format("Дубликат пути «{}».", path)));
    nfc_paths.push_back(nfc);
    index.add(&nfc_paths.back(), h);
  }
  // Runs once every path is indexed, so a parent file is found whether it is listed before or
  // after the file below it.
  if (auto i = first_folder_conflict(nfc_paths, index))
    return fail(invalid("Конфликт пути и папки в манифесте",
                        fmt::format("Путь «{}» конфликтует с файлом-родителем.", out.files[*i].path)));

  out.pack_id = std::move(raw->pack_id);
  out.version = std::move(raw->version);
  out.created_at = std::move(raw->created_at);
  out.minecraft = std::move(raw->minecraft);
  out.loader = std::move(raw->loader);
  out.java = raw->java;
  out.archives = std::move(raw->archives);
  return out;
}

// Compares exactly: pack id, Minecraft version and loader kind must match, and the loader version
// too unless the loader is vanilla.
Status check_manifest_matches(const PackInfoJson& info, const ManifestJson& manifest) {
  if (manifest.pack_id != info.id)
    return fail(ErrorCode::pack_mismatch, "Несовпадение сборки и манифеста",
                fmt::format("Манифест относится к сборке «{}», а ожидалась «{}».", manifest.pack_id, info.id));
  if (manifest.minecraft != info.minecraft || manifest.loader.kind != info.loader.kind)
    return fail(
        ErrorCode::pack_mismatch, "Несовпадение параметров сборки",
        fmt::format("Манифест описывает Minecraft {}, а в описании указано {}.", manifest.minecraft, info.minecraft));
  if (manifest.loader.kind != LoaderKind::vanilla && manifest.loader.version != info.loader.version)
    return fail(ErrorCode::pack_mismatch, "Несовпадение версии загрузчика",
                "Версия модлоадера в манифесте отличается от описания сборки.");
  return {};
}

Result<VerifiedManifest> fetch_verified_manifest(const http::HttpClient& client, const PackSourceRef& source,
                                                 const CancelToken& cancel) {
  auto info = fetch_pack_info(client, source, cancel);
  if (!info) return std::unexpected(info.error());
  // The address comes from the pack's description and must pass the allowed-hosts policy; the wait
  // is capped at 30 seconds and the body at kMaxManifestBytes.
  auto text = http::get_text(client, info->manifest_url, std::nullopt, kManifestTimeout, kMaxManifestBytes,
                             http::UrlPolicy::AllowedHosts, cancel);
  if (!text) return std::unexpected(text.error());
  auto manifest = parse_pack_manifest(*text);
  if (!manifest) return std::unexpected(manifest.error());
  // Parsing comes first, so a manifest that is both malformed and for another pack reports the
  // malformation.
  if (auto ok = check_manifest_matches(*info, *manifest); !ok) return std::unexpected(ok.error());
  return VerifiedManifest{std::move(*info), std::move(*manifest)};
}

}  // namespace vexa::catalog
