// Native file dialogs. Each runs modal to the window on the main thread without
// blocking the loop; the command that opened it waits on its own thread for the one
// answer handed back.
#include <memory>
#include <system_error>

#include "shell/gtk_app.h"

namespace vexa::shell {

namespace {

// One dialog in flight: the chooser, whose reference from gtk_file_chooser_native_new is dropped
// in on_response, and the callback that receives the chosen files.
struct PendingDialog {
  GtkFileChooserNative* chooser = nullptr;
  std::function<void(DialogAnswers)> answer;
};

// Every chosen file in the chooser's order; none when the dialog was not accepted.
DialogAnswers chosen_files(GtkNativeDialog* dialog, gint response) {
  DialogAnswers chosen;
  if (response != GTK_RESPONSE_ACCEPT) return chosen;
  // The returned paths are newly allocated; each is copied into a std::string before g_free, and
  // then the list cells are freed.
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  for (GSList* it = files; it; it = it->next) {
    chosen.emplace_back(static_cast<const char*>(it->data));
    g_free(it->data);
  }
  g_slist_free(files);
  return chosen;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Taking ownership here frees the PendingDialog that show_dialog allocated, once the answer has
  // been handed back and this handler returns.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  pending->answer(chosen_files(dialog, response));
  g_object_unref(pending->chooser);
}

// Any kind other than folder or save falls through to the open action, pick_file included.
GtkFileChooserAction action_of(DialogRequest::Kind kind) {
  switch (kind) {
    case DialogRequest::Kind::pick_folder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case DialogRequest::Kind::save_file:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case DialogRequest::Kind::pick_file:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

}  // namespace

void GtkApp::open_dialog(DialogRequest request, std::function<void(DialogAnswer)> answer) {
  show_dialog(std::move(request), false, [answer = std::move(answer)](DialogAnswers chosen) {
    // Only the first chosen path is kept; a dialog that was not accepted yields no paths and gets
    // an empty DialogAnswer.
    answer(chosen.empty() ? DialogAnswer{} : DialogAnswer{std::move(chosen.front())});
  });
}

void GtkApp::open_files_dialog(DialogRequest request, std::function<void(DialogAnswers)> answer) {
  // Choosing several files is only offered for opening, so any requested kind is overridden with
  // pick_file.
  request.kind = DialogRequest::Kind::pick_file;
  show_dialog(std::move(request), true, std::move(answer));
}

void GtkApp::show_dialog(DialogRequest request, bool several, std::function<void(DialogAnswers)> answer) {
  // The dialog is built on the main thread through the queue, so any thread can call this; it
  // returns before the dialog is shown.
  post_to_main([this, request = std::move(request), several, answer = std::move(answer)]() mutable {
    // The dialog gets the window as its owner only when the request names "main" and the window
    // still exists; otherwise it opens with no owner.
    GtkWindow* owner = window_ && request.owner_label == "main" ? GTK_WINDOW(window_) : nullptr;
    const bool saving = request.kind == DialogRequest::Kind::save_file;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(request.title.c_str(), owner, action_of(request.kind),
                                                                saving ? "Сохранить" : "Выбрать", "Отмена");
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(fc, several ? TRUE : FALSE);
    if (saving) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (request.start) {
      std::error_code ec;
      // A start path that is a directory opens the chooser in it. Anything else, including a path
      // whose status can't be read (ec set, so false), is preselected as a file.
      if (std::filesystem::is_directory(*request.start, ec)) {
        gtk_file_chooser_set_current_folder(fc, request.start->c_str());
      } else {
        gtk_file_chooser_set_filename(fc, request.start->c_str());
      }
    }
    if (request.file_name) gtk_file_chooser_set_current_name(fc, request.file_name->c_str());
    for (const auto& filter : request.filters) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(f, pattern.c_str());
      gtk_file_chooser_add_filter(fc, f);  // takes the floating reference
    }
    auto* pending = new PendingDialog{chooser, std::move(answer)};  // freed by on_response
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
}

}  // namespace vexa::shell
