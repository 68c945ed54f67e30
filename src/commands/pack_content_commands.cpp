/*
 * Registers the commands on a pack's content: listing it, toggling, deleting and importing
 * add-ons, and opening one of the pack's folders. Every argument is read before the guard, so a
 * bad one answers without touching the pack. Listing and each add-on change answer the content
 * view. Import first asks the user for files through a modal dialog and hands the picked paths to
 * import_addons. Opening lets prepare_pack_folder produce the path, asks the system's file manager
 * to show it and answers the path as text.
 */
#include <filesystem>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "commands/dialogs.h"
#include "pack_service/addons.h"
#include "paths/paths.h"

namespace vexa::commands {

namespace {

// Serializes the content view with to_json, or passes the error through unchanged.
ResultDto content_answer(const Result<PackContentView>& view) {
  return into_result_dto(view, [](const PackContentView& v) { return to_json(v); });
}

// The dialog opens before anything else: a cancelled one answers null whatever the
// pack key says.
ResultDto import_addon(const CommandCall& call, const std::string& pack_key, AddonCategory category) {
  // Title, filter name and extension all come from the category; for an extension "jar" the
  // filter's one pattern is "*.jar".
  const AddonDialogText text = addon_dialog_text(category);
  DialogRequest request;
  request.kind = DialogRequest::Kind::pick_file;
  request.title = std::string(text.title);
  // Makes the dialog modal to the window the command came from.
  request.owner_label = call.window_label();
  request.filters.push_back({std::string(text.filter_name), {"*." + std::string(text.extension)}});
  const DialogAnswers picked = ask_files_dialog(call.app(), std::move(request));
  // An empty pick means the user cancelled, so import_addons is never called and the page gets
  // null.
  if (picked.empty()) return ResultDto::success(nullptr);
  return content_answer(import_addons(call.state().service, pack_key, category, picked));
}

ResultDto open_folder(const CommandCall& call, const std::string& pack_key, PackFolder subfolder) {
  auto folder = prepare_pack_folder(call.state().service, pack_key, subfolder);
  if (!folder) return ResultDto::failure(folder.error());
  // Only a folder that prepare_pack_folder gave back reaches the opener; an opener failure keeps
  // the system's description as the error's detail.
  if (auto opened = call.app().open_folder(*folder); !opened) {
    return ResultDto::failure(user_error(ErrorCode::filesystem, "Не удалось открыть папку", opened.error()));
  }
  // The path goes through to_valid_utf8 before it becomes the JSON answer's string.
  return ResultDto::success(paths::to_valid_utf8(folder->string()));
}

// The three commands that change one add-on: packKey, category, fileName.
template <class Change>
void add_addon_change(Dispatcher& d, std::string name, Change change) {
  // The change is captured by value, so the handler stays valid after this call. All three
  // arguments must read successfully before the guard runs the change.
  d.add(std::move(name), [change](const CommandCall& c) -> Reply {
    auto key = c.required<std::string>("packKey");
    if (!key) return key.error();
    auto category = c.required<AddonCategory>("category");
    if (!category) return category.error();
    auto file_name = c.required<std::string>("fileName");
    if (!file_name) return file_name.error();
    return c.guarded([&] { return content_answer(change(c.state().service, *key, *category, *file_name)); });
  });
}

}  // namespace

void register_pack_content_commands(Dispatcher& d) {
  d.add("pack_list_content", [](const CommandCall& c) -> Reply {
    auto key = c.required<std::string>("packKey");
    if (!key) return key.error();
    return c.guarded([&] { return content_answer(list_pack_content(c.state().service, *key)); });
  });
  add_addon_change(d, "pack_toggle_addon", toggle_addon);
  add_addon_change(d, "pack_delete_addon", delete_addon);
  d.add("pack_import_addon", [](const CommandCall& c) -> Reply {
    auto key = c.required<std::string>("packKey");
    if (!key) return key.error();
    auto category = c.required<AddonCategory>("category");
    if (!category) return category.error();
    return c.guarded([&] { return import_addon(c, *key, *category); });
  });
  d.add("pack_open_folder", [](const CommandCall& c) -> Reply {
    auto key = c.required<std::string>("packKey");
    if (!key) return key.error();
    auto subfolder = c.optional<PackFolder>("subfolder");
    if (!subfolder) return subfolder.error();
    // Without a subfolder argument, the pack's root folder opens.
    return c.guarded([&] { return open_folder(c, *key, subfolder->value_or(PackFolder::root)); });
  });
}

}  // namespace vexa::commands
