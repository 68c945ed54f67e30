#pragma once
// Native dialogs as the commands open them: the command's task waits for the one answer.
#include <nlohmann/json.hpp>

#include "commands/window.h"

namespace vexa::commands {

// Opens the dialog and waits for its one answer; a dialog that ends without one counts
// as cancelled.
DialogAnswer ask_dialog(AppHandle& app, DialogRequest request);
// The same for a dialog that picks several files: none chosen when cancelled.
DialogAnswers ask_files_dialog(AppHandle& app, DialogRequest request);

// The chosen path as text (invalid UTF-8 becomes U+FFFD when the envelope is written),
// or null when nothing was chosen.
nlohmann::ordered_json path_or_null(const DialogAnswer& chosen);

}  // namespace vexa::commands
