#include "shell/main_loop.h"

#include <glib.h>

namespace vexa::shell {

// Always queued, never run in place: the context's own invoke runs the function on the
// calling worker thread whenever the main loop doesn't hold the context (before it starts,
// say), where it can take locks its caller holds and leave the main loop waiting for good,
// or call the toolkit off its thread.
void invoke_on_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));  // handed to GLib, freed by the callback
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace vexa::shell
