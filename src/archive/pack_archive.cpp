#include "archive/pack_archive.h"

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

class Extraction {
 public:
  Extraction(const fs::path& archive, fs::path root, WantedEntries wanted, const CancelToken& token)
      : archive_(archive), root_(std::move(root)), folders_(root_), wanted_(std::move(wanted)), token_(token) {}

  Result<std::vector<ExtractedFile>> run();

 private:
  Status extract(Reader& reader, const Entry& entry, const std::string& key, std::vector<WantedEntry> targets);

  const fs::path& archive_;
  fs::path root_;
  TargetFolder folders_;
  WantedEntries wanted_;
  const CancelToken& token_;
  std::vector<ExtractedFile> out_;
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

Status Extraction::extract(Reader& reader, const Entry& entry, const std::string& key,
                           std::vector<WantedEntry> targets) {
  const std::uint32_t mode = file_mode_for(entry.executable());
  const WantedEntry& first = targets.front();
  if (auto made = folders_.ensure_folder(first.target.parent_path()); !made) return made;
  fs::path temp = fsutil::temp_path_for(first.target);
  auto copied = reader.copy_to_file(temp, mode, hash::Algorithm::Sha256, first.size, token_);
  if (!copied || copied->exceeded) {
    remove_quietly(temp);
    if (!copied) return fail(copied.error());
    return fail(damaged(fmt::format("Файл «{}» в архиве превышает заявленный размер ({} байт).", key, first.size)));
  }
  // One entry may feed several files: read once, then copied to each.
  std::vector<fs::path> made;
  made.push_back(std::move(temp));
  auto undo = [&made] {
    for (const auto& file : made) remove_quietly(file);
  };
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (auto wrong = mismatch(key, targets[i], copied->bytes, copied->digest_hex)) {
      undo();
      return fail(std::move(*wrong));
    }
    if (i == 0) continue;
    if (auto ok = folders_.ensure_folder(targets[i].target.parent_path()); !ok) {
      undo();
      return ok;
    }
    made.push_back(fsutil::temp_path_for(targets[i].target));
    if (auto ok = copy_file_contents(made.front(), made.back(), mode, token_); !ok) {
      undo();
      return ok;
    }
  }
  for (std::size_t i = 0; i < targets.size(); ++i)
    out_.push_back(ExtractedFile{std::move(made[i]), std::move(targets[i].target), key, copied->bytes});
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
