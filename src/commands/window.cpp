/*
 * Names a theme for the page: dark gives "dark", and every other value gives "light".
 */
#include "commands/window.h"

namespace vexa {

std::string_view window_theme_text(WindowTheme theme) { return theme == WindowTheme::dark ? "dark" : "light"; }

}  // namespace vexa
