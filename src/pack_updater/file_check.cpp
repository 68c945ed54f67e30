#include "pack_updater/file_check.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stop_token>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "http/download_pool.h"
#include "pack_updater/pack_paths.h"
#include "paths/paths.h"
#include "platform/file_stat.h"
#include "platform/folder_list.h"
#include "platform/os_error.h"
#include "platform/thread.h"

namespace vexa::pack {

namespace {

using catalog::ConflictKind;
using catalog::ConflictView;
using catalog::ManifestFile;
using platform::FileStat;

constexpr std::size_t kProgressEvery = 100;
constexpr std::size_t kListedExtraMods = 5;
// Metadata is read by a few threads at once, and digests computed by half as many
// threads again as there are cores: a reading thread also sleeps (on the disk, on a page
// fault, while the metadata pass beside it runs), and the extra ones keep every core
// hashing meanwhile. The decisions are still made one file after another in manifest
// order.
constexpr std::size_t kProbeChunk = 256;

std::size_t probe_workers() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4); }
std::size_t hash_workers() {
  const std::size_t cores = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  return cores + cores / 2;
}

// What stands at one manifest path.
// Kept small: there is one for every file of the manifest.
struct Probe {
  std::optional<FileStat> stat;      // none when nothing is there
  std::unique_ptr<UserError> error;  // an unsafe path, a link on the way, unreadable metadata
  std::unique_ptr<Result<std::string>> digest;
};

bool is_not_found(const std::error_code& ec) {
  return platform::classify_io_error(ec) == platform::IoErrorKind::not_found;
}

// What stands at a manifest path, when it is not a regular file the check can read.
std::optional<UserError> refuse_entry(const FileStat& st, const std::string& target, std::string_view path) {
  if (st.is_symlink()) return fsutil::link_refusal(fs::path(target));
  if (st.is_directory())
    return user_error(ErrorCode::filesystem, "Конфликт папки и файла",
                      fmt::format("На месте файла «{}» находится папка. Удалите или переименуйте её вручную.", path));
  if (!st.is_regular())
    return user_error(ErrorCode::filesystem, "Неподдерживаемый тип файла",
                      fmt::format("На месте файла «{}» находится не обычный файл. Удалите его вручную.", path));
  return std::nullopt;
}

// Whether the check reads the file at a probe at all: an existing regular file the player
// does not own. It sees the probe and the manifest's entry only, never the records: in a
// full verification it runs on the digest threads while the calling thread fills them.
bool is_checked_file(const Probe& p, const ManifestFile& file) {
  return !p.error && p.stat && p.stat->is_regular() && !is_user_owned_file(file);
}

// The file of a manifest entry whose path passed the rules when it was probed.
std::string file_in(const PackFolder& folder, const ManifestFile& file) { return *folder.join_text(file.path); }

bool shortcut_applies(const ManagedFileRecord* record, const ManifestFile& file, const FileStat& st, double mtime) {
  return record && record->mode == catalog::FileMode::managed && !record->kept() && record->size == st.size &&
         std::fabs(record->mtime_ms - mtime) < 1.0 && record->sha256 == file.sha256;
}

bool ends_with_jar(std::string_view name) {
  return name.size() >= 4 && paths::iequals_ascii(name.substr(name.size() - 4), ".jar");
}

// Texts in byte order, for look-ups without a node per text.
class SortedTexts {
 public:
  explicit SortedTexts(std::vector<std::string_view> texts) : texts_(std::move(texts)) {
    std::sort(texts_.begin(), texts_.end());
  }
  bool contains(std::string_view text) const { return std::binary_search(texts_.begin(), texts_.end(), text); }

 private:
  std::vector<std::string_view> texts_;
};

// The ".jar" files anywhere in the instance's "mods" (real folders only, links left
// alone) whose NFC relative path is not `known`: that path and the name. An unreadable
// folder or entry is passed over.
std::vector<std::pair<std::string, std::string>> list_jars(const fs::path& instance, const SortedTexts& known) {
  std::vector<std::pair<std::string, std::string>> out;
  const fs::path mods = instance / "mods";
  auto top = platform::stat_no_follow(mods);
  if (!top || !top->is_directory()) return out;
  std::vector<std::pair<fs::path, std::string>> folders{{mods, "mods"}};
  std::string path;  // reused: most jars are the manifest's and are only looked up
  while (!folders.empty()) {
    auto [dir, relative] = std::move(folders.back());
    folders.pop_back();
    platform::list_folder(dir, [&](std::string_view entry, platform::EntryType type) {
      using Type = platform::EntryType;
      // Cleaning the name up as UTF-8 never touches its ASCII ending.
      if (type == Type::symlink || (type != Type::directory && !ends_with_jar(entry))) return;
      const bool ascii = paths::is_ascii(entry);
      const std::string cleaned = ascii ? std::string() : paths::to_valid_utf8(entry);
      const std::string_view name = ascii ? entry : std::string_view(cleaned);
      path.assign(relative).append("/").append(name);
      if (type == Type::directory) {
        folders.emplace_back(dir / entry, path);
        return;
      }
      if (!paths::is_ascii(path)) path = paths::nfc(path);
      if (!known.contains(path)) out.emplace_back(path, name);
    });
  }
  return out;
}

// Which chunks of probes have their metadata in, for threads that wait for one.
class ProbedChunks {
 public:
  explicit ProbedChunks(std::size_t chunks) : probed_(chunks, 0) {}

  void mark(std::size_t chunk) {
    {
      std::lock_guard lock(mutex_);
      probed_[chunk] = 1;
    }
    ready_.notify_all();
  }
  // False when the token was set first.
  bool wait(std::size_t chunk, const CancelToken& token) {
    std::unique_lock lock(mutex_);
    return ready_.wait(lock, token.stop_token(), [&] { return probed_[chunk] != 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::vector<char> probed_;
};

// Computes the digests of the wanted probes in the background, in their order, so that
// the files are read on every core while the caller decides one file after another.
// Only a cancellation stops the workers; a file that cannot be read keeps its error for
// its turn. Leaving early (a decision failed) cancels what is left and waits for the
// workers.
class DigestQueue {
 public:
  // Asked by a worker before it reads a probe's file: whether it is to be read at all.
  // It may wait (for the probe itself) until the worker's token is set.
  using Gate = std::function<Result<bool>(std::size_t index, const CancelToken& token)>;

  // `target` gives the file to read for a probe's index.
  DigestQueue(std::vector<Probe>& probes, std::vector<std::size_t> wanted,
              std::function<std::string(std::size_t)> target, const CancelToken& token, Gate gate = nullptr)
      : probes_(probes),
        wanted_(std::move(wanted)),
        target_(std::move(target)),
        gate_(std::move(gate)),
        done_(wanted_.size(), false) {
    if (wanted_.empty()) return;
    stop_with_caller_.emplace(token.stop_token(), [this] { stop_.set_cancelled(); });
    // Without a thread of its own (the system refused one), each digest is computed on
    // the caller's thread when it is waited for.
    auto started = platform::start_thread([this] {
      (void)http::run_download_pool(wanted_.size(), hash_workers(), stop_,
                                    [this](std::size_t k, const CancelToken& t) { return digest(k, t); });
      std::lock_guard lock(mutex_);
      finished_ = true;
      ready_.notify_one();
    });
    if (started) runner_ = std::move(*started);
  }
  DigestQueue(const DigestQueue&) = delete;
  DigestQueue& operator=(const DigestQueue&) = delete;
  ~DigestQueue() {
    stop_.set_cancelled();
    if (runner_.joinable()) runner_.join();
  }

  // Waits for the k-th wanted digest; false when the work stopped before it (cancelled).
  // The caller waits for each digest once, in their order.
  bool wait(std::size_t k) {
    if (!runner_.joinable()) return static_cast<bool>(digest(k, stop_));
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return done_[k] || finished_; });
    return done_[k];
  }

 private:
  // Computes the k-th wanted digest, unless its gate says the file is not to be read.
  Status digest(std::size_t k, const CancelToken& t) {
    Probe& p = probes_[wanted_[k]];
    auto read = gate_ ? gate_(wanted_[k], t) : Result<bool>(true);
    if (!read) return fail(read.error());
    if (*read) {
      p.digest = std::make_unique<Result<std::string>>(
          hash::hash_file(fs::path(target_(wanted_[k])), hash::Algorithm::Sha256, t));
      if (!*p.digest && p.digest->error().code == ErrorCode::cancelled) return fail(p.digest->error());
    }
    std::lock_guard lock(mutex_);
    done_[k] = true;
    ready_.notify_one();
    return {};
  }

  std::vector<Probe>& probes_;
  const std::vector<std::size_t> wanted_;
  const std::function<std::string(std::size_t)> target_;
  const Gate gate_;
  CancelToken stop_ = new_cancel_token();
  std::optional<std::stop_callback<std::function<void()>>> stop_with_caller_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<bool> done_;
  bool finished_ = false;
  std::thread runner_;
};

class Check {
 public:
  Check(const OperationContext& context, const fs::path& instance, const catalog::ManifestJson& manifest,
        const CancelToken& token, bool full_verify)
      : context_(context),
        folder_(instance),
        guard_(folder_.path()),
        manifest_(manifest),
        token_(token),
        full_verify_(full_verify) {}

  Result<PackCheckResult> run();

 private:
  void probe(std::size_t first, std::size_t last);
  std::string target(std::size_t i) const { return file_in(folder_, manifest_.files[i]); }
  // The place in records_ of the first record at that NFC path, or records_.size().
  std::size_t record_at(std::string_view nfc, std::size_t hint) const;
  // In a quick check, whether file i is to be hashed: the records are in.
  bool needs_digest(std::size_t i) const;
  Status check_manifest_file(std::size_t i);
  Status decide_changed(const ManifestFile& file, const ManagedFileRecord* record, const std::string& digest,
                        const FileStat& st, double mtime);
  // `listed`: the manifest has a file at the path.
  Status check_obsolete(const std::string& path, const ManagedFileRecord& record, bool listed);
  void warn_extra_mods(const std::vector<std::pair<std::string, std::string>>& jars);
  void add_conflict(const ManifestFile& file, ConflictKind kind) {
    result_.conflicts.push_back(ConflictView{file.path, kind, !file.required});
    result_.conflict_files.emplace(file.path, file);
  }
  void add_download(const ManifestFile& file, SeenFile seen) {
    result_.seen.insert_or_assign(file.path, seen);
    result_.downloads.push_back(file);
  }
  void report(std::size_t i, std::size_t n) const {
    send_progress_event(context_, InstallProgress{.stage = ProgressStage::verify,
                                                  .label = fmt::format("Проверка файлов сборки ({} / {})", i, n),
                                                  .bytes_done = i,
                                                  .bytes_total = n,
                                                  .files_done = i,
                                                  .files_total = n,
                                                  .speed = 0});
  }

  const OperationContext& context_;
  PackFolder folder_;
  fsutil::RootGuard guard_;
  const catalog::ManifestJson& manifest_;
  const CancelToken& token_;
  const bool full_verify_;

  std::optional<PackInstanceState> state_;
  // NFC forms of the paths: the paths themselves where they are ASCII (already in every
  // normal form), else a normalised copy kept in nfc_copies_.
  std::string_view nfc_of(const std::string& path) { return paths::nfc_view(path, nfc_copies_); }
  std::deque<std::string> nfc_copies_;
  // The records by NFC path, sorted; of records whose paths normalise alike, the first.
  std::vector<std::pair<std::string_view, const ManagedFileRecord*>> records_;
  bool records_in_state_order_ = true;                  // every recorded path is ASCII
  std::vector<char> record_listed_;                     // by place in records_: the manifest has that path
  std::vector<std::string_view> manifest_nfc_;          // by manifest index
  std::optional<SortedTexts> manifest_paths_;           // NFC
  std::vector<Probe> probes_;                           // by manifest index
  std::optional<ProbedChunks> probed_chunks_;           // by chunk of kProbeChunk probes
  std::vector<const ManagedFileRecord*> file_records_;  // by manifest index
  PackCheckResult result_;
};

Result<PackCheckResult> Check::run() {
  if (auto ok = token_.check_cancelled(); !ok) return fail(ok.error());
  if (auto made = fsutil::ensure_dir(folder_.path()); !made) return fail(made.error());

  // The state is read, and the manifest's paths indexed and the player's mods listed,
  // while the files' metadata is (and read, in a verification); on this thread, when the
  // system has none to spare. Nothing before the two are taken uses what they fill.
  constexpr auto kAside = std::launch::async | std::launch::deferred;
  auto state = std::async(kAside, [&] { return read_pack_state(folder_.path()); });
  const std::size_t n = manifest_.files.size();
  auto jars = std::async(kAside, [&] {
    manifest_nfc_.reserve(n);
    for (const auto& file : manifest_.files) manifest_nfc_.push_back(nfc_of(file.path));
    manifest_paths_.emplace(manifest_nfc_);
    return list_jars(folder_.path(), *manifest_paths_);
  });
  probes_.resize(n);
  const std::size_t chunks = (n + kProbeChunk - 1) / kProbeChunk;
  probed_chunks_.emplace(chunks);
  // Every file is read in a full verification, whatever the records say: its reading
  // starts as soon as its metadata is in, while the rest is still being looked at. The
  // gate waits for that metadata and sees nothing else: the records are matched on this
  // thread meanwhile.
  auto file_at = [&folder = folder_, &files = manifest_.files](std::size_t i) { return file_in(folder, files[i]); };
  std::optional<DigestQueue> digests;
  if (full_verify_) {
    std::vector<std::size_t> every(n);
    std::iota(every.begin(), every.end(), std::size_t{0});
    digests.emplace(probes_, std::move(every), file_at, token_,
                    [&probes = probes_, &files = manifest_.files, &chunks = *probed_chunks_](
                        std::size_t i, const CancelToken& t) -> Result<bool> {
                      if (!chunks.wait(i / kProbeChunk, t)) return fail(cancelled_error());
                      return is_checked_file(probes[i], files[i]);
                    });
  }
  auto probed = http::run_download_pool(chunks, probe_workers(), token_, [&](std::size_t c, const CancelToken&) {
    probe(c * kProbeChunk, std::min(n, (c + 1) * kProbeChunk));
    probed_chunks_->mark(c);
    return Status{};
  });
  state_ = state.get();
  auto mods = jars.get();
  if (!probed) return fail(probed.error());

  if (state_) {
    records_.reserve(state_->managed.size());
    for (const auto& [path, record] : state_->managed) {
      records_in_state_order_ = records_in_state_order_ && paths::is_ascii(path);
      records_.emplace_back(nfc_of(path), &record);
    }
    // ASCII paths are their own NFC forms and come in the map's order, already sorted.
    if (!records_in_state_order_)
      std::stable_sort(records_.begin(), records_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  file_records_.resize(n);
  record_listed_.assign(records_.size(), 0);
  for (std::size_t i = 0, hint = 0; i < n; ++i) {
    const std::string_view nfc = manifest_nfc_[i];
    const std::size_t at = record_at(nfc, hint);
    if (at == records_.size()) continue;
    file_records_[i] = records_[at].second;
    for (std::size_t k = at; k < records_.size() && records_[k].first == nfc; ++k) record_listed_[k] = 1;
    hint = at + 1;
  }

  // The quick check's queue: queued[i] is the place of file i in it, or n. A full
  // verification queued every file in order.
  std::vector<std::size_t> queued;
  if (!digests) {
    std::vector<std::size_t> wanted;
    queued.assign(n, n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!needs_digest(i)) continue;
      queued[i] = wanted.size();
      wanted.push_back(i);
    }
    digests.emplace(probes_, std::move(wanted), file_at, token_);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (auto ok = token_.check_cancelled(); !ok) return fail(ok.error());
    const std::size_t place = full_verify_ ? i : queued[i];
    if (place != n && !digests->wait(place)) return fail(cancelled_error());
    if (auto ok = check_manifest_file(i); !ok) return fail(ok.error());
    if ((i + 1) % kProgressEvery == 0 || i + 1 == n) report(i + 1, n);
  }

  if (state_) {
    std::size_t place = 0;
    for (const auto& [path, record] : state_->managed) {
      if (auto ok = token_.check_cancelled(); !ok) return fail(ok.error());
      const bool listed =
          records_in_state_order_ ? record_listed_[place++] != 0 : manifest_paths_->contains(paths::nfc(path));
      if (auto ok = check_obsolete(path, record, listed); !ok) return fail(ok.error());
    }
  }
  warn_extra_mods(mods);
  return std::move(result_);
}

std::size_t Check::record_at(std::string_view nfc, std::size_t hint) const {
  // Manifests mostly list their files in the order the state keeps them: the place after
  // the last match is tried first.
  if (hint < records_.size() && records_[hint].first == nfc && (hint == 0 || records_[hint - 1].first != nfc))
    return hint;
  auto it = std::lower_bound(records_.begin(), records_.end(), nfc,
                             [](const auto& entry, std::string_view key) { return entry.first < key; });
  return it != records_.end() && it->first == nfc ? static_cast<std::size_t>(it - records_.begin()) : records_.size();
}

void Check::probe(std::size_t first, std::size_t last) {
  fsutil::RootGuard guard(folder_.path());  // one per chunk: guards are not shared
  // Most files share their folder with the one before: it is checked and opened once,
  // and each file is then looked up by its name alone.
  std::optional<platform::FolderHandle> open_folder;
  std::string open_folder_path;
  for (std::size_t i = first; i < last; ++i) {
    Probe& p = probes_[i];
    const std::string& path = manifest_.files[i].path;
    auto target = folder_.join_text(path);
    if (!target) {
      p.error = std::make_unique<UserError>(std::move(target.error()));
      continue;
    }
    const std::string_view folder = std::string_view(*target).substr(0, target->rfind('/'));
    if (!open_folder || folder != open_folder_path) {
      open_folder.reset();
      if (folder.empty() || folder.ends_with('/') || !guard.known_inside(folder)) {
        if (auto inside = guard.check_folder_of(fs::path(*target)); !inside) {
          p.error = std::make_unique<UserError>(std::move(inside.error()));
          continue;
        }
      }
      // A folder that cannot be opened (missing, say) leaves its files to whole-path
      // look-ups, checked one by one as before.
      open_folder = platform::FolderHandle::open(fs::path(folder));
      if (open_folder) open_folder_path.assign(folder);
    }
    auto st = open_folder ? open_folder->stat_no_follow(target->c_str() + folder.size() + 1)
                          : platform::stat_no_follow(target->c_str());
    if (st) p.stat = *st;
    else if (!is_not_found(st.error())) p.error = std::make_unique<UserError>(user_error_from_io(st.error()));
  }
}

// A digest is needed for an existing regular file the player does not own, unless its
// record proves it unchanged.
bool Check::needs_digest(std::size_t i) const {
  const Probe& p = probes_[i];
  const ManifestFile& file = manifest_.files[i];
  return is_checked_file(p, file) && !shortcut_applies(file_records_[i], file, *p.stat, file_mtime_ms(*p.stat));
}

Status Check::check_manifest_file(std::size_t i) {
  const ManifestFile& file = manifest_.files[i];
  Probe& p = probes_[i];
  if (p.error) return fail(*p.error);
  if (!p.stat) {
    add_download(file, SeenFile{});
    return {};
  }
  if (auto refusal = refuse_entry(*p.stat, target(i), file.path)) return fail(std::move(*refusal));
  if (!p.digest) return {};  // the player's own, or the launcher's untouched copy
  if (!*p.digest) return fail(p.digest->error());
  const std::string& digest = **p.digest;
  if (digest == file.sha256) return {};
  return decide_changed(file, file_records_[i], digest, *p.stat, file_mtime_ms(*p.stat));
}

Status Check::decide_changed(const ManifestFile& file, const ManagedFileRecord* record, const std::string& digest,
                             const FileStat& st, double mtime) {
  const SeenFile seen{true, st.size, mtime};
  if (is_servers_dat(file.path)) {
    add_download(file, seen);
  } else if (!record || record->mode == catalog::FileMode::initial) {
    add_conflict(file, ConflictKind::untracked);
  } else if (record->kept() && !file.required && record->target_sha256 == file.sha256 && digest == record->sha256) {
    result_.kept.push_back(KeptFile{file, digest, file.sha256, st.size, mtime});
  } else if (record->kept()) {
    add_conflict(file, ConflictKind::modified);
  } else if (digest == record->sha256) {
    add_download(file, seen);
  } else {
    add_conflict(file, ConflictKind::modified);
  }
  return {};
}

Status Check::check_obsolete(const std::string& path, const ManagedFileRecord& record, bool listed) {
  if (record.mode == catalog::FileMode::initial || listed || is_never_obsolete(path)) return {};
  auto target = folder_.join(path);
  if (!target) return fail(target.error());
  auto st = platform::stat_no_follow(*target);
  if (!st || !st->is_regular()) return {};  // gone, or not a file the launcher placed
  // A file reached through a link to elsewhere is not the instance's to delete.
  if (!guard_.check_folder_of(*target)) return {};
  auto digest = hash::hash_file(*target, hash::Algorithm::Sha256, token_);
  if (!digest) return fail(digest.error());
  if (record.kept() || *digest != record.sha256) {
    result_.conflicts.push_back(ConflictView{path, ConflictKind::obsolete_modified, true});
  } else {
    result_.seen.insert_or_assign(path, SeenFile{true, st->size, file_mtime_ms(*st)});
    result_.deletions.push_back(path);
  }
  return {};
}

void Check::warn_extra_mods(const std::vector<std::pair<std::string, std::string>>& jars) {
  if (jars.empty()) return;
  std::unordered_set<std::string> listed;
  for (const auto& path : result_.deletions) listed.insert(paths::nfc(path));
  for (const auto& conflict : result_.conflicts) listed.insert(paths::nfc(conflict.path));
  std::vector<std::string> names;
  for (const auto& [normalized, name] : jars)
    if (!listed.contains(normalized)) names.push_back(name);
  if (names.empty()) return;
  std::sort(names.begin(), names.end());
  const std::size_t m = names.size();
  std::string shown;
  for (std::size_t i = 0; i < std::min(m, kListedExtraMods); ++i) {
    if (i > 0) shown += ", ";
    shown += names[i];
  }
  const std::string tail = m <= kListedExtraMods ? "" : fmt::format(" и ещё {}", m - kListedExtraMods);
  result_.warnings.push_back(fmt::format(
      "Найдены дополнительные моды игрока ({}): {}{}. Они сохранены, но могут быть несовместимы со сборкой или "
      "сервером.",
      m, shown, tail));
}

}  // namespace

ManagedFileRecord KeptFile::record() const {
  return ManagedFileRecord{sha256, size, mtime_ms, catalog::FileMode::managed, true, target_sha256};
}

Result<PackCheckResult> check_pack_files(const OperationContext& context, const fs::path& instance,
                                         const catalog::ManifestJson& manifest, const CancelToken& token,
                                         bool full_verify) {
  return Check(context, instance, manifest, token, full_verify).run();
}

}  // namespace vexa::pack
