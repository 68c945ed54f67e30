/*
 * Lists and changes the add-ons (mods, shader packs, resource packs) and backups of one pack's
 * instance. A listing walks the three category folders, keeps the entries each category shows,
 * marks those the pack state manages through manifest_key, and adds the backup folders found in
 * the service folder. toggle_addon, delete_addon and import_addons resolve the target inside the
 * instance, refuse files the pack manages, make sure the category folder does not lead out of the
 * instance through a link, act, and then return a fresh listing. The enum-to-text tables double as
 * the JSON readers' name lists, so their order must follow the enumerators.
 */
#include "pack_service/addons.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "catalog_service/local_meta.h"
#include "fsutil/fsutil.h"
#include "log/logger.h"
#include "pack_service/pack_state.h"
#include "pack_updater/state_file.h"
#include "paths/paths.h"
#include "platform/file_io.h"
#include "platform/file_stat.h"
#include "platform/os_error.h"

namespace vexa {

namespace {

namespace fs = std::filesystem;
using platform::FileStat;

// Appending this suffix disables an add-on, and removing it enables the add-on again; it is
// matched without regard to ASCII case.
constexpr std::string_view kDisabled = ".disabled";
// The order in which categories are listed before sorting; the stable sort keeps it among equal
// names.
constexpr std::array<AddonCategory, 3> kCategories = {AddonCategory::mod, AddonCategory::shader,
                                                      AddonCategory::resourcepack};

// ASCII case-insensitive: "Foo.JAR" ends with ".jar".
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && paths::iequals_ascii(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view without_suffix(std::string_view text, std::string_view suffix) {
  return ends_with_ascii_ci(text, suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

bool is_disabled(std::string_view name) { return ends_with_ascii_ci(name, kDisabled); }

// "mods/foo.jar" for Foo.JAR.disabled in the mods folder: how "state.json" names it.
std::string manifest_key(AddonCategory category, std::string_view name) {
  // The whole key is lowercased, folder included, to match the lowercased keys from
  // read_managed_paths.
  return paths::ascii_lower(fmt::format("{}/{}", addon_folder_name(category), without_suffix(name, kDisabled)));
}

// Mods show only non-folder entries ending in .jar; shader packs and resource packs show real
// folders or .zip entries. For example, "Pack.ZIP.disabled" has the base "pack.zip" and is shown,
// while a folder named "x.jar" in mods is not.
bool shows_entry(AddonCategory category, std::string_view name, bool real_folder) {
  const std::string base = paths::ascii_lower(without_suffix(name, kDisabled));
  if (category == AddonCategory::mod) return !real_folder && base.ends_with(".jar");
  return real_folder || base.ends_with(".zip");
}

std::string rfc3339_seconds(const FileStat& st) {
  // Adds the nanosecond part to the whole seconds before formatting.
  const auto t =
      std::chrono::system_clock::time_point(std::chrono::seconds(st.mtime_sec)) +
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(st.mtime_nsec));
  return format_timestamp(t, false);
}

// Entries below a folder that are not real folders, walking every real subfolder;
// subfolders that cannot be listed count nothing.
std::uint64_t count_files(const fs::path& folder) {
  std::uint64_t count = 0;
  std::error_code ec;
  // A listing error simply ends the loop, which is why a folder that cannot be listed adds
  // nothing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto st = platform::stat_no_follow(it->path());
    if (st && st->is_directory()) {
      count += count_files(it->path());
    } else {
      ++count;
    }
  }
  return count;
}

// Appends the shown entries of one category to `out`. Entries that cannot be stat'ed are skipped,
// and folders and links report a size of 0.
void list_category(const fs::path& instance, AddonCategory category, const std::set<std::string, std::less<>>& managed,
                   std::vector<PackAddonItem>& out) {
  std::error_code ec;
  for (fs::directory_iterator it(instance / addon_folder_name(category), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto st = platform::stat_no_follow(it->path());
    if (!st) continue;
    if (!shows_entry(category, name, st->is_directory())) continue;
    out.push_back(PackAddonItem{
        .file_name = name,
        .name = addon_display_name(name),
        .category = category,
        .from_pack = managed.contains(manifest_key(category, name)),
        .enabled = !is_disabled(name),
        .size_bytes = st->is_directory() || st->is_symlink() ? 0 : st->size,
    });
  }
}

// Lists each real folder in the service folder's "backups" with its modification time and file
// count.
std::vector<PackBackupItem> list_backups(const fs::path& instance) {
  std::vector<PackBackupItem> out;
  std::error_code ec;
  for (fs::directory_iterator it(catalog::service_dir(instance) / "backups", ec), end; !ec && it != end;
       it.increment(ec)) {
    auto st = platform::stat_no_follow(it->path());
    if (!st || !st->is_directory()) continue;
    // A set an update is still putting together, or one a kill cut short.
    if (fsutil::is_temp_name(it->path().filename().string())) continue;
    out.push_back(PackBackupItem{it->path().filename().string(), rfc3339_seconds(*st), count_files(it->path())});
  }
  // Newest first by descending text of modified_at; stable, so equal times keep their listing
  // order.
  std::stable_sort(out.begin(), out.end(),
                   [](const PackBackupItem& a, const PackBackupItem& b) { return a.modified_at > b.modified_at; });
  return out;
}

// What a change of one add-on works on: its trimmed name, the instance, the category's
// folder and the entry's path in it.
struct AddonPlace {
  std::string name;
  fs::path instance;
  fs::path folder;
  fs::path entry;
};

// Checks the name, finds the instance and builds the entry path; any failure is returned as the
// caller's error.
Result<AddonPlace> addon_place(const LauncherService& service, std::string_view pack_key, AddonCategory category,
                               std::string_view file_name) {
  auto name = validate_addon_file_name(file_name);
  if (!name) return fail(name.error());
  auto instance = instance_dir(service, pack_key);
  if (!instance) return fail(instance.error());
  fs::path folder = *instance / addon_folder_name(category);
  fs::path entry = folder / *name;
  // A plain name cannot leave the folder; kept as a check of the path actually built.
  if (!paths::is_within(folder, entry) || entry.parent_path() != folder) {
    return fail(user_error(ErrorCode::filesystem, "Некорректное имя файла",
                           fmt::format("Имя «{}» содержит недопустимые символы.", file_name)));
  }
  return AddonPlace{std::move(*name), std::move(*instance), std::move(folder), std::move(entry)};
}

// Reads the pack state again on each call; a name under the pack's manifest fails with `message`
// as the detail.
Status refuse_pack_file(const AddonPlace& place, AddonCategory category, std::string_view message) {
  if (read_managed_paths(place.instance).contains(manifest_key(category, place.name))) {
    return fail(ErrorCode::filesystem, "Файл защищён манифестом сборки", std::string(message));
  }
  return {};
}

// The category's folder must not lead out of the instance through a link.
Status check_folder_inside(const AddonPlace& place) {
  return fsutil::RootGuard(place.instance).check_folder_of(place.entry);
}

// Copies one picked file into the instance; the source may be a link, which is followed, but it
// must end at a regular file.
Status import_one(const fs::path& source, const fs::path& target) {
  auto st = platform::stat_follow(source);
  if (!st) return fail(user_error_from_io(st.error()));
  if (!st->is_regular()) {
    return fail(user_error_from_io(
        std::make_error_code(st->is_directory() ? std::errc::is_a_directory : std::errc::invalid_argument)));
  }
  // A fresh file beside the target, moved over it: what had the name (a link included)
  // is replaced as an entry, never written through.
  const fs::path temp = fsutil::temp_path_for(target);
  // The copy is synced; a partial temp file is removed on failure.
  if (auto ec = platform::copy_file_synced(source, temp)) {
    fsutil::remove_path_if_present(temp);
    return fail(user_error_from_io(ec));
  }
  std::error_code ec;
  // A failed rename removes the temp file, and the target is left as it was.
  fs::rename(temp, target, ec);
  if (ec) {
    fsutil::remove_path_if_present(temp);
    return fail(user_error_from_io(ec));
  }
  return {};
}

// Gives the index of the matching name, which the readers cast straight to the enum.
template <std::size_t N>
json::ReadResult<std::size_t> read_name(const json::Value& v, const std::array<std::string_view, N>& names) {
  return json::read_unit_variant(v, std::vector<std::string_view>(names.begin(), names.end()));
}

// Positions must match the AddonCategory enumerators: addon_category_text indexes this array by
// the enum and the JSON reader casts indexes back.
constexpr std::array<std::string_view, 3> kCategoryTexts = {"mod", "shader", "resourcepack"};
// Positions must match the PackFolder enumerators; prepare_pack_folder indexes this array for
// every folder except root and backups.
constexpr std::array<std::string_view, 9> kPackFolderTexts = {
    "root", "mods", "saves", "shaderpacks", "resourcepacks", "screenshots", "crash-reports", "logs", "backups"};

}  // namespace

std::string_view addon_category_text(AddonCategory category) {
  return kCategoryTexts[static_cast<std::size_t>(category)];
}

// Resource packs come after the switch, so every category yields a folder name.
std::string_view addon_folder_name(AddonCategory category) {
  switch (category) {
    case AddonCategory::mod:
      return "mods";
    case AddonCategory::shader:
      return "shaderpacks";
    case AddonCategory::resourcepack:
      break;
  }
  return "resourcepacks";
}

// Gives the file dialog's prompt, filter label and extension for each category.
AddonDialogText addon_dialog_text(AddonCategory category) {
  switch (category) {
    case AddonCategory::mod:
      return {"Выберите файл мода (.jar)", "Моды Minecraft", "jar"};
    case AddonCategory::shader:
      return {"Выберите архив шейдеров (.zip)", "Шейдеры", "zip"};
    case AddonCategory::resourcepack:
      break;
  }
  return {"Выберите ресурс-пак (.zip)", "Ресурс-паки", "zip"};
}

nlohmann::ordered_json to_json(const PackContentView& view) {
  auto addons = nlohmann::ordered_json::array();
  for (const auto& a : view.addons) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["fileName"] = a.file_name;
    item["name"] = a.name;
    item["category"] = addon_category_text(a.category);
    // "pack" for entries under the pack's manifest, "user" for all others.
    item["source"] = a.from_pack ? "pack" : "user";
    item["enabled"] = a.enabled;
    item["sizeBytes"] = a.size_bytes;
    addons.push_back(std::move(item));
  }
  auto backups = nlohmann::ordered_json::array();
  for (const auto& b : view.backups) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["name"] = b.name;
    item["modifiedAt"] = b.modified_at;
    item["filesCount"] = b.files_count;
    backups.push_back(std::move(item));
  }
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["addons"] = std::move(addons);
  j["backups"] = std::move(backups);
  j["instanceExists"] = view.instance_exists;
  return j;
}

Result<std::string> validate_addon_file_name(std::string_view name) {
  if (auto plain = paths::plain_file_name(name)) return std::move(*plain);
  // The name is made into valid UTF-8 before it is put into the message.
  return fail(ErrorCode::filesystem, "Некорректное имя файла",
              fmt::format("Имя «{}» содержит недопустимые символы.", paths::to_valid_utf8(name)));
}

// Without a readable pack state the set is empty, and nothing is protected. Keys are lowercased
// and backslashes become '/', the same form manifest_key builds.
std::set<std::string, std::less<>> read_managed_paths(const fs::path& instance) {
  std::set<std::string, std::less<>> out;
  auto state = pack::read_pack_state(instance);
  if (!state) return out;
  for (const auto& [path, record] : state->managed) {
    std::string key = paths::ascii_lower(path);
    std::replace(key.begin(), key.end(), '\\', '/');
    out.insert(std::move(key));
  }
  return out;
}

// "sodium-fabric_0.5.jar.disabled" loses ".disabled", then ".jar", becomes "sodium fabric 0.5"
// after the replacement, and keeps single spaces once the words are joined again. When nothing is
// left, as with "__.jar", the file name itself is returned.
std::string addon_display_name(std::string_view file_name) {
  std::string_view stem = without_suffix(file_name, kDisabled);
  stem = without_suffix(stem, ".jar");
  stem = without_suffix(stem, ".zip");
  std::string spaced(stem);
  std::replace_if(
      spaced.begin(), spaced.end(), [](char c) { return c == '_' || c == '-'; }, ' ');
  std::string out;
  for (auto word : paths::split_white_space(spaced)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out.empty() ? std::string(file_name) : out;
}

PackContentView list_instance_content(const fs::path& instance) {
  std::error_code ec;
  // A missing instance folder gives a default-constructed view, without reading the state or any
  // folders.
  if (!fs::is_directory(instance, ec)) return PackContentView{};
  const auto managed = read_managed_paths(instance);
  PackContentView view;
  view.instance_exists = true;
  for (auto category : kCategories) list_category(instance, category, managed, view.addons);
  // Sorted by lowercased display name; the stable sort keeps mods, shaders and resource packs in
  // that order among equal names.
  std::stable_sort(view.addons.begin(), view.addons.end(), [](const PackAddonItem& a, const PackAddonItem& b) {
    return paths::ascii_lower(a.name) < paths::ascii_lower(b.name);
  });
  view.backups = list_backups(instance);
  return view;
}

Result<PackContentView> list_pack_content(const LauncherService& service, std::string_view pack_key) {
  auto instance = instance_dir(service, pack_key);
  if (!instance) return fail(instance.error());
  return list_instance_content(*instance);
}

Result<PackContentView> toggle_addon(const LauncherService& service, std::string_view pack_key, AddonCategory category,
                                     std::string_view file_name) {
  auto place = addon_place(service, pack_key, category, file_name);
  if (!place) return fail(place.error());
  // Files the pack manages cannot be toggled, so the pack's own files always stay enabled.
  if (auto free = refuse_pack_file(*place, category,
                                   "Основные файлы сборки нельзя отключать, чтобы сохранить совместимость с сервером.");
      !free) {
    return fail(free.error());
  }
  // The entry itself must exist; a dangling link still counts as present.
  if (!platform::stat_no_follow(place->entry)) {
    return fail(ErrorCode::filesystem, "Файл не найден",
                fmt::format("Файл «{}» не существует в папке {}/.", place->name, addon_folder_name(category)));
  }
  if (auto inside = check_folder_inside(*place); !inside) return fail(inside.error());
  // "Foo.jar.DISABLED" loses its last nine characters and becomes "Foo.jar"; "foo.jar" becomes
  // "foo.jar.disabled".
  const std::string new_name = is_disabled(place->name) ? place->name.substr(0, place->name.size() - kDisabled.size())
                                                        : place->name + std::string(kDisabled);
  // "...disabled" would become "..": not a name of this folder.
  if (!paths::is_plain_file_name(new_name)) return fail(validate_addon_file_name(new_name).error());
  // The rename never replaces an existing entry; a name that is already taken gets its own
  // message.
  if (auto ec = platform::rename_no_replace(place->entry, place->folder / new_name)) {
    if (ec == std::errc::file_exists) {
      return fail(ErrorCode::filesystem, "Файл уже существует",
                  fmt::format("В папке {}/ уже есть «{}». Удалите или переименуйте один из них.",
                              addon_folder_name(category), new_name));
    }
    return fail(user_error_from_io(ec));
  }
  return list_instance_content(place->instance);
}

Result<PackContentView> delete_addon(const LauncherService& service, std::string_view pack_key, AddonCategory category,
                                     std::string_view file_name) {
  auto place = addon_place(service, pack_key, category, file_name);
  if (!place) return fail(place.error());
  if (auto free = refuse_pack_file(*place, category, "Нельзя удалить обязательный файл из основы сборки."); !free) {
    return fail(free.error());
  }
  // An entry that is already gone is not an error; the listing is returned as it is.
  if (auto st = platform::stat_no_follow(place->entry)) {
    if (auto inside = check_folder_inside(*place); !inside) return fail(inside.error());
    std::error_code ec;
    // A real folder goes with its content; anything else, a link included, alone.
    if (st->is_directory()) {
      fs::remove_all(place->entry, ec);
    } else {
      fs::remove(place->entry, ec);
    }
    if (ec) return fail(user_error_from_io(ec));
  }
  return list_instance_content(place->instance);
}

Result<PackContentView> import_addons(const LauncherService& service, std::string_view pack_key, AddonCategory category,
                                      const std::vector<fs::path>& picked) {
  auto instance = instance_dir(service, pack_key);
  if (!instance) return fail(instance.error());
  const fs::path folder = *instance / addon_folder_name(category);
  // The category folder is created when absent, so the first import works in a fresh instance.
  if (auto made = fsutil::ensure_dir(folder); !made) return fail(made.error());
  fsutil::RootGuard guard(*instance);
  // Files are imported in order; the first failure stops, and files copied before it stay in the
  // folder.
  for (const auto& source : picked) {
    // Paths without a file name are skipped silently.
    if (!source.has_filename()) continue;
    auto name = validate_addon_file_name(paths::to_valid_utf8(source.filename().string()));
    if (!name) return fail(name.error());
    const fs::path target = folder / *name;
    if (auto inside = guard.check_folder_of(target); !inside) return fail(inside.error());
    if (auto copied = import_one(source, target); !copied) return fail(copied.error());
  }
  return list_instance_content(*instance);
}

Result<fs::path> prepare_pack_folder(const LauncherService& service, std::string_view pack_key, PackFolder folder) {
  auto instance = instance_dir(service, pack_key);
  if (!instance) return fail(instance.error());
  // Built from the absolute, normalized instance path, so the caller gets an absolute folder.
  const fs::path root = paths::absolute_normalized(*instance);
  fs::path target = root;
  switch (folder) {
    case PackFolder::root:
      break;
    case PackFolder::backups:
      target = catalog::service_dir(root) / "backups";
      break;
    default:
      target = root / kPackFolderTexts[static_cast<std::size_t>(folder)];
      break;
  }
  // The chosen folder is created when absent before its path is returned.
  if (auto made = fsutil::ensure_dir(target); !made) return fail(made.error());
  return target;
}

}  // namespace vexa

namespace vexa::json {

ReadResult<AddonCategory> Reader<AddonCategory>::read(const Value& v) {
  auto index = read_name(v, kCategoryTexts);
  if (!index) return std::unexpected(index.error());
  return static_cast<AddonCategory>(*index);
}

ReadResult<PackFolder> Reader<PackFolder>::read(const Value& v) {
  auto index = read_name(v, kPackFolderTexts);
  if (!index) return std::unexpected(index.error());
  return static_cast<PackFolder>(*index);
}

}  // namespace vexa::json
