#pragma once
// The window "main" as the commands see it, backed by a GtkWindow.
#include <gtk/gtk.h>

#include <memory>

#include "commands/window.h"

namespace vexa::shell {

class GtkApp;

std::shared_ptr<Window> make_gtk_window(GtkApp& app, GtkWidget* window);
// Called on the main thread once GTK has destroyed the window.
void forget_gtk_window(Window& window);
// The theme that GTK's settings ask for.
WindowTheme current_gtk_theme();

}  // namespace vexa::shell
