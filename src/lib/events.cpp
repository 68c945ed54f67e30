#include "lib/events.h"

#include "log/logger.h"

namespace vexa {

void emit_log_entry(AppHandle& app, const LogEntry& entry) {
  app.emit(kEventLogEntry, serialize_log_entry(entry));
}

void emit_theme_changed(AppHandle& app, WindowTheme theme) {
  app.emit(kEventThemeChanged, nlohmann::ordered_json(window_theme_text(theme)));
}

}  // namespace vexa
