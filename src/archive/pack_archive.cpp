#include "archive/pack_archive.h"

#include <fcntl.h>

#include <fmt/format.h>

#include "archive/file_out.h"
#include "archive/reader.h"
#include "archive/target_folder.h"
#include "fsutil/fsutil.h"
#include "paths/paths.h"

namespace vexa::archive {

namespace {

// Only the wanted entries are ever decompressed, each at most one byte past the size
// the manifest gives it: what lands on disk is bounded by the manifest, so the limits
// here only keep an absurd archive from being walked at all.
constexpr Limits kPackLimits{.max_entries = 200'000, .max_entry_bytes = 4ull << 30, .max_total_bytes = 1ull << 40};

ReaderErrors pack_reader_errors() {
  ReaderErrors errors;
  errors.code = ErrorCode::integrity;
  errors.open = Wording{"Повреждённый архив", "Не удалось открыть ZIP-архив: {text}."};
  errors.unreadable = Wording{"Повреждённый архив", "Не удалось открыть ZIP-архив: {text}."};
  errors.entry = Wording{"Повреждённый архив", "Ошибка чтения ZIP: {text}."};
  return errors;
}

UserError damaged(std::string message) {
  return user_error(ErrorCode::integrity, "Повреждённый архив", std::move(message));
}

// The failures of one extracted copy against what one wanted file expects.
std::optional<UserError> mismatch(const std::string& key, const WantedEntry& wanted, std::uint64_t size,
                                  const std::string& digest) {
  if (size != wanted.size)
    return damaged(fmt::format("Размер файла «{}» ({}) не совпал с манифестом ({}).", key, size, wanted.size));
  if (!paths::iequals_ascii(digest, wanted.sha256))
    return user_error(ErrorCode::integrity, "Повреждённый файл в архиве",
                      fmt::format("Контрольная сумма файла «{}» не совпала с манифестом.", key));
  return std::nullopt;
}

void remove_quietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// A file of the extraction while it is written and checked: without a name where the
// file system allows, else under a temporary name beside its target.
struct Staged {
  OutputFile file;
  fs::path temp;  // empty while the file has no name
};

class Extraction {
 public:
  Extraction(const fs::path& archive, fs::path root, WantedEntries wanted, const CancelToken& token)
      : archive_(archive), root_(std::move(root)), folders_(root_), wanted_(std::move(wanted)), token_(token) {}

  Result<std::vector<ExtractedFile>> run();

 private:
  Status extract(Reader& reader, const Entry& entry, const std::string& key, std::vector<WantedEntry> targets);
  Result<Staged> begin(const fs::path& target, std::uint32_t mode);
  Result<fs::path> name(Staged& staged, const fs::path& target, std::uint32_t mode);

  const fs::path& archive_;
  fs::path root_;
  TargetFolder folders_;
  WantedEntries wanted_;
  const CancelToken& token_;
  std::vector<ExtractedFile> out_;
  bool unnamed_ = true;  // until the file system turns unnamed files down
};

Result<std::vector<ExtractedFile>> Extraction::run() {
  auto reader = Reader::open(archive_, Format::zip, pack_reader_errors(), kPackLimits);
  if (!reader) return fail(reader.error());
  std::size_t files = 0;
  for (const auto& [name, targets] : wanted_) files += targets.size();
  out_.reserve(files);
  for (;;) {
    if (auto ok = token_.check_cancelled(); !ok) return fail(ok.error());
    auto next = reader->next(token_);
    if (!next) return fail(next.error());
    if (!*next) break;
    const Entry& entry = **next;
    const std::string& name = entry.name;
    if (entry.type == EntryType::symlink || entry.type == EntryType::hardlink)
      return fail(ErrorCode::manifest_invalid, "Символическая ссылка в архиве",
                  fmt::format("Архив содержит запрещённую символическую ссылку «{}».", name));
    const bool folder = name.ends_with('/');
    const std::string key = folder ? name.substr(0, name.size() - 1) : name;
    if (folder && key.empty()) continue;
    // Every name is checked, wanted or not: an archive with one unsafe name is refused whole.
    if (auto reason = paths::check_relative_path(key))
      return fail(ErrorCode::manifest_invalid, "Небезопасный путь в архиве",
                  fmt::format("Архив содержит недопустимый путь «{}»: {}.", name, *reason));
    if (folder || entry.type != EntryType::file) continue;
    auto wanted = wanted_.extract(key);
    if (wanted.empty()) continue;  // not wanted, or wanted by an earlier entry of that name
    if (auto ok = extract(*reader, entry, key, std::move(wanted.mapped())); !ok) return fail(ok.error());
  }
  if (!wanted_.empty())
    return fail(with_hint(user_error(ErrorCode::integrity, "Неполный архив",
                                     fmt::format("В архиве отсутствует ожидаемый файл «{}».", wanted_.begin()->first)),
                          "Проверьте публикацию релиза или пересоберите архивы манифеста."));
  return std::move(out_);
}

Result<Staged> Extraction::begin(const fs::path& target, std::uint32_t mode) {
  if (unnamed_) {
    auto folder = folders_.open_folder(target.parent_path());
    if (!folder) return fail(folder.error());
    if (*folder >= 0) {
      auto file = OutputFile::create_unnamed(*folder, mode);
      if (!file) return fail(file.error());
      if (*file) return Staged{std::move(**file), {}};
      unnamed_ = false;
    }
  }
  if (auto made = folders_.ensure_folder(target.parent_path()); !made) return fail(made.error());
  fs::path temp = fsutil::temp_path_for(target);
  auto file = OutputFile::create(temp, mode);
  if (!file) return fail(file.error());
  return Staged{std::move(*file), std::move(temp)};
}

// Names a complete and checked file: its target when that name is free, so there is
// nothing left to move (the result is empty); else a temporary name beside it, which the
// caller moves onto the target. A name already there is never replaced here.
Result<fs::path> Extraction::name(Staged& staged, const fs::path& target, std::uint32_t mode) {
  if (!staged.temp.empty()) return staged.temp;
  auto folder = folders_.open_folder(target.parent_path());
  if (!folder) return fail(folder.error());
  Result<Linked> linked = Linked::unsupported;
  if (*folder >= 0) linked = staged.file.link_as(*folder, target.filename().c_str());
  if (!linked) return fail(linked.error());
  if (*linked == Linked::done) return fs::path();
  fs::path temp = fsutil::temp_path_for(target);
  if (*linked == Linked::name_taken) {
    auto again = staged.file.link_as(AT_FDCWD, temp.c_str());
    if (!again) return fail(again.error());
    if (*again == Linked::done) return temp;
  }
  // Unnamed files cannot be named here after all: this one is copied, the next ones
  // are written under a temporary name from the start.
  unnamed_ = false;
  auto copy = OutputFile::create(temp, mode);
  if (!copy) return fail(copy.error());
  Status copied = copy_file_contents(staged.file.fd(), *copy, token_);
  if (copied) copied = copy->close();
  if (!copied) {
    remove_quietly(temp);
    return fail(copied.error());
  }
  return temp;
}

Status Extraction::extract(Reader& reader, const Entry& entry, const std::string& key,
                           std::vector<WantedEntry> targets) {
  const std::uint32_t mode = file_mode_for(entry.executable());
  const WantedEntry& first = targets.front();
  auto staged = begin(first.target, mode);
  if (!staged) return fail(staged.error());
  // The names this entry's files were given, taken back when the entry fails.
  std::vector<fs::path> named;
  if (!staged->temp.empty()) named.push_back(staged->temp);
  auto undo = [&named] {
    for (const auto& file : named) remove_quietly(file);
  };
  auto copied = reader.copy_to(staged->file, hash::Algorithm::Sha256, first.size, token_);
  if (!copied || copied->exceeded) {
    undo();
    if (!copied) return fail(copied.error());
    return fail(damaged(fmt::format("Файл «{}» в архиве превышает заявленный размер ({} байт).", key, first.size)));
  }
  for (const auto& target : targets) {
    if (auto wrong = mismatch(key, target, copied->bytes, copied->digest_hex)) {
      undo();
      return fail(std::move(*wrong));
    }
  }
  // Only now, complete and checked, do the files get names. One entry may feed several
  // files: read once, then copied from the first to each.
  std::vector<fs::path> temps;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    std::optional<Staged> copy;
    if (i > 0) {
      auto made = begin(targets[i].target, mode);
      if (!made) {
        undo();
        return fail(made.error());
      }
      copy.emplace(std::move(*made));
      if (!copy->temp.empty()) named.push_back(copy->temp);
      if (auto ok = copy_file_contents(staged->file.fd(), copy->file, token_); !ok) {
        undo();
        return ok;
      }
    }
    Staged& file = i == 0 ? *staged : *copy;
    auto temp = name(file, targets[i].target, mode);
    if (!temp) {
      undo();
      return fail(temp.error());
    }
    named.push_back(temp->empty() ? targets[i].target : *temp);
    if (i > 0) {
      if (auto closed = copy->file.close(); !closed) {
        undo();
        return closed;
      }
    }
    temps.push_back(std::move(*temp));
  }
  if (auto closed = staged->file.close(); !closed) {
    undo();
    return closed;
  }
  for (std::size_t i = 0; i < targets.size(); ++i)
    out_.push_back(ExtractedFile{std::move(temps[i]), std::move(targets[i].target), key, copied->bytes});
  return {};
}

}  // namespace

Result<std::vector<ExtractedFile>> extract_pack_archive(const fs::path& archive, const fs::path& root,
                                                        WantedEntries wanted, const CancelToken& token) {
  const fs::path normalized_root = paths::absolute_normalized(root);
  if (auto made = fsutil::ensure_dir(normalized_root); !made) return fail(made.error());
  for (auto& [name, targets] : wanted) {
    if (auto reason = paths::check_relative_path(name))
      return fail(ErrorCode::manifest_invalid, "Небезопасный путь в архиве",
                  fmt::format("Путь «{}»: {}.", name, *reason));
    for (auto& target : targets) {
      target.target = paths::absolute_normalized(target.target);
      if (!paths::is_within(normalized_root, target.target))
        return fail(ErrorCode::manifest_invalid, "Небезопасный путь распаковки",
                    fmt::format("Путь назначения для «{}» выходит за пределы каталога.", name));
    }
  }
  std::erase_if(wanted, [](const auto& item) { return item.second.empty(); });
  return Extraction(archive, normalized_root, std::move(wanted), token).run();
}

}  // namespace vexa::archive
