// The yardstick of the start-up benchmark: a bare WebKitGTK window showing a static
// page that asks the native side one question through a message handler with reply,
// configured like the launcher's (hardware acceleration off, 1240 × 800, undecorated).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>

namespace {

// Captured during static initialization, before main runs, so every printed time counts from the
// start of the process rather than from gtk_init.
const auto started = std::chrono::steady_clock::now();

// Milliseconds elapsed since `started`, kept as a double so the printed figures can carry one
// decimal.
double ms() { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(); }

constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>bare</title></head>
<body><h1>Static page</h1><p>Bare WebKitGTK window.</p><script>
window.webkit.messageHandlers.ask.postMessage({cmd: "app_info"}).then((t) => { document.body.append(t); });
</script></body></html>)";

// Answers the page's only "ask" message with a fixed JSON text and returns TRUE to tell WebKit the
// reply is handled. The "first-command" line printed afterwards marks the moment the page's
// question was answered, which is the figure a start-up measurement looks for.
gboolean on_ask(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  std::printf("VEXA_SHELL first-command %.1f app_info\n", ms());
  // Flushed at once so a process reading this output through a pipe sees the line when it happens,
  // not when the buffer fills.
  std::fflush(stdout);
  return TRUE;
}

// Only the finished load is reported; every earlier load event returns without printing.
void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("VEXA_SHELL page-loaded %.1f\n", ms());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Registering with reply makes the page's postMessage return a promise, which the page's then()
  // waits on to append the answer.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ask", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::ask", G_CALLBACK(on_ask), nullptr);
  WebKitSettings* settings = webkit_settings_new_with_settings("hardware-acceleration-policy",
                                                               WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
