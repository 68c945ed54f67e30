#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace vexa::shell {

// The window icon, drawn at start: a rounded green square with a white "V".
GdkPixbuf* make_app_icon();

}  // namespace vexa::shell
