#include "shell/gtk_app.h"

#include <cstdio>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "commands/app_config.h"
#include "json/strict.h"
#include "lib/setup.h"
#include "platform/environment.h"
#include "platform/thread.h"
#include "shell/gtk_window.h"
#ifdef VEXA_DEV_SWITCHES
#include "shell/held_typefaces.h"
#endif
#include "shell/icon.h"
#include "shell/main_loop.h"
#include "shell/page_scheme.h"
#include "shell/page_script.h"
#include "shell/splash.h"

namespace vexa::shell {

namespace {

// Addresses the opener may hand to the system: web pages, mail and telephone.
bool is_openable(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"}) {
    if (url.size() > scheme.size() && g_ascii_strncasecmp(url.data(), scheme.data(), scheme.size()) == 0) {
      return true;
    }
  }
  return false;
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

gboolean on_command_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  static_cast<GtkApp*>(self)->handle_command_message(value, reply);
  return TRUE;
}

gboolean on_shell_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
  const bool done = static_cast<GtkApp*>(self)->handle_shell_message(value);
  JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(value), done);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

bool is_web_address(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (url.size() > scheme.size() && g_ascii_strncasecmp(url.data(), scheme.data(), scheme.size()) == 0) {
      return true;
    }
  }
  return false;
}

// The system's opener, for an address or a folder. The program it starts gets the
// environment as it was, without the variables the launcher added for itself.
bool open_with_system(const std::string& uri, GError** error) {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& name : platform::own_variable_names()) g_app_launch_context_unsetenv(context, name.c_str());
  const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), context, error);
  g_object_unref(context);
  return ok;
}

// Hands the address to the system's default handler; false when none took it.
bool launch_default(const std::string& url) {
  GError* error = nullptr;
  const bool ok = open_with_system(url, &error);
  g_clear_error(&error);
  return ok;
}

// The navigation lock: the view stays on the embedded page. A link to an outside
// address that the user followed goes to the system opener instead, and so does a new
// window the page asks for on a web address (the page's fallback when the opener
// failed); the view never opens a window of its own.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (!uri) return TRUE;
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && is_web_address(uri);
  if (new_window || (webkit_navigation_action_is_user_gesture(action) && is_openable(uri))) {
    static_cast<GtkApp*>(self)->open_url(uri);
  }
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkApp*>(self)->handle_load_finished();
}

void on_destroy(GtkWidget*, gpointer self) { static_cast<GtkApp*>(self)->handle_window_destroyed(); }

void on_theme_notify(GObject*, GParamSpec*, gpointer self) { static_cast<GtkApp*>(self)->handle_theme_change(); }

std::string js_string(JSCValue* value) {
  gchar* text = jsc_value_to_json(value, 0);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

}  // namespace

void settle_web_process_heap() {
  // When a block large enough to have been mapped on its own is freed, glibc raises its
  // thresholds to its size (the trim threshold to twice that): later blocks as large come
  // from the heap, and that much free memory stays at the top of the heap from then on.
  // The web process paints a fading layer (a dialog as it opens) through a buffer the
  // size of the window, 4 MB, and so keeps some 6 MB it no longer uses for the rest of
  // its life. Pinned at glibc's own default, the threshold gives such memory back. The
  // launcher's own heap has no such buffers, and the programs it starts (the game, Java,
  // the system's opener) get their environment as it was.
  (void)platform::add_own_variable("MALLOC_TRIM_THRESHOLD_", "131072");
}

GtkApp::GtkApp(ShellOptions options) : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {}

GtkApp::~GtkApp() {
  if (engine_start_.joinable()) engine_start_.join();
}

void GtkApp::create_main_window() {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (options_.data_dir / "webview" / "data").c_str(), "base-cache-directory",
      (options_.data_dir / "webview" / "cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
#ifdef VEXA_DEV_SWITCHES
  // Two seconds: well inside the ten the page waits for its typefaces before it draws
  // without them.
  if (options_.hold_typefaces) register_page_scheme_holding_typefaces(context, std::chrono::seconds(2));
  else register_page_scheme(context);
#else
  register_page_scheme(context);
#endif

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vexa", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::vexa", G_CALLBACK(on_command_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vexaShell", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::vexaShell", G_CALLBACK(on_shell_message), this);
  WebKitUserScript* script =
      webkit_user_script_new(std::string(kPageScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-javascript", TRUE, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures", FALSE,
      "javascript-can-open-windows-automatically", TRUE, "enable-write-console-messages-to-stdout",
      options_.dev_control ? TRUE : FALSE, nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(
      view_, "context-menu",
      G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }),
      nullptr);
  // Files dropped on the window are the shell's, not the page's.
  gtk_drag_dest_unset(GTK_WIDGET(view_));
  // The web process takes hundreds of milliseconds to start: it starts now, while the
  // window and the shared state are made. The navigation waits for its policy decision
  // on the main loop, so no document exists before run(), and the theme script that
  // show_main_window() adds reaches the web process ahead of it.
  load_page(view_);
  // The page's messages arrive here as JavaScript values, so the first one would start
  // this process's JavaScript engine (10-15 ms) while the page waits for its answer. A
  // short thread starts it now instead, while the web process starts, and is done before
  // the main loop hands over any message; should it be refused, the first message
  // starts the engine as before.
  if (auto started = platform::start_thread([] { g_object_unref(jsc_context_new()); }))
    engine_start_ = std::move(*started);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, std::string(app_config::kProductName).c_str());
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_role(w, "main");
  if (GdkPixbuf* icon = make_app_icon()) {
    gtk_window_set_icon(w, icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  // The page lies under the title splash that show_main_window() adds, until its first frame.
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  main_window_ = make_gtk_window(*this, window_);
  // The fixed size, or the screen's work area where that is smaller.
  apply_window_resizable(*main_window_, false);

  GtkSettings* gtk_settings = gtk_settings_get_default();
  g_signal_connect(gtk_settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_notify), this);
  g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_notify), this);
}

void GtkApp::attach(const Dispatcher& dispatcher) {
  dispatcher_ = &dispatcher;
  if (options_.dev_control) start_dev_control();
}

void GtkApp::set_start_look(WindowTheme theme, std::string_view stored, bool resizable) {
  start_.theme = theme;
  start_.resizable = resizable;
  // Only the three texts of the setting ever reach the page's script.
  for (std::string_view choice : {"dark", "light", "system"})
    if (stored == choice) start_.theme_choice = choice;
}

void GtkApp::show_main_window() {
  const bool dark = start_.theme == WindowTheme::dark;
  const GdkRGBA background = page_background(start_.theme);
  webkit_web_view_set_background_color(view_, &background);
  // Fixed texts only: nothing of outside data goes into page script. The stored theme
  // and resizable mode let the title bar show its theme button and its maximise button
  // in its first frame, as the window's own drawing of the bar does before it.
  std::string name_theme = dark ? "document.documentElement.dataset.theme = 'dark';"
                                  "document.documentElement.classList.add('dark');"
                                : "document.documentElement.dataset.theme = 'light';";
  if (!start_.theme_choice.empty())
    name_theme += fmt::format("document.documentElement.dataset.themeChoice = '{}';", start_.theme_choice);
  name_theme += fmt::format("document.documentElement.dataset.windowResizable = '{}';", start_.resizable);
  WebKitUserScript* script = webkit_user_script_new(name_theme.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), script);
  webkit_user_script_unref(script);
  // The window itself shows until the view's first frame: the same colour, not the
  // toolkit theme's grey.
  GtkCssProvider* css = gtk_css_provider_new();
  gchar* colour = gdk_rgba_to_string(&background);
  const std::string rule = fmt::format("window {{ background-color: {}; }}", colour);
  g_free(colour);
  if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(css);
  // Until the toolkit draws its first frame, the display server fills the newly mapped
  // window itself, black unless told otherwise; give it the same look: the background
  // with the title bar (dropped again once the page is on screen).
  gtk_widget_realize(window_);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (GdkWindow* native = gtk_widget_get_window(window_)) {
    gdk_window_set_background_rgba(native, &background);
    const int width = gdk_window_get_width(native);
    const int height = gdk_window_get_height(native);
    if (cairo_surface_t* first = gdk_window_create_similar_surface(native, CAIRO_CONTENT_COLOR, width, height)) {
      cairo_t* cr = cairo_create(first);
      gdk_cairo_set_source_rgba(cr, &background);
      cairo_paint(cr);
      paint_title_splash(cr, width, start_);
      cairo_destroy(cr);
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(first);
      gdk_window_set_background_pattern(native, pattern);
      cairo_pattern_destroy(pattern);
      cairo_surface_destroy(first);
    }
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  // Until the page has drawn its first frame (seconds on a busy machine), the window
  // shows the page's title bar whole, as that frame draws it.
  splash_ = make_title_splash(start_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), splash_);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), splash_, TRUE);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

int GtkApp::run() {
  if (engine_start_.joinable()) engine_start_.join();
  gtk_main();
  return exit_code_;
}

bool GtkApp::page_is_ours() const { return view_ && is_page_uri(webkit_web_view_get_uri(view_)); }

void GtkApp::handle_command_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!dispatcher_ || !page_is_ours()) {
    webkit_script_message_reply_return_error_message(reply, "Command refused");
    return;
  }
  JSCContext* context = jsc_value_get_context(value);
  Invocation invocation;
  invocation.window_label = "main";  // the only window with a page
  auto doc = json::parse_strict(js_string(value));
  if (!doc || !doc->is_object() || !doc->contains("cmd") || !(*doc)["cmd"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "invalid message: expected {cmd, args}");
    return;
  }
  invocation.command = (*doc)["cmd"].get<std::string>();
  if (auto args = doc->find("args"); args != doc->end() && !args->is_null())
    invocation.args = std::move(*args);  // moved: the page decides how large it is
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  std::string command = invocation.command;
  dispatcher_->dispatch(std::move(invocation), [this, reply, context, command](Reply answer) {
    post_to_main([this, reply, context, command, answer = std::move(answer)]() mutable {
      if (options_.dev_control && !first_command_seen_ && !answer.rejected) {
        first_command_seen_ = true;
        std::printf("VEXA_SHELL first-command %.1f %s\n", ms_since(options_.started), command.c_str());
        std::fflush(stdout);
      }
      reply_to_page(reply, context, std::move(answer));
    });
  });
}

void GtkApp::reply_to_page(WebKitScriptMessageReply* reply, JSCContext* context, Reply answer) {
  if (answer.rejected) {
    webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
  } else {
    JSCValue* text = jsc_value_new_string(context, answer.text.c_str());
    webkit_script_message_reply_return_value(reply, text);
    g_object_unref(text);
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

bool GtkApp::handle_shell_message(JSCValue* value) {
  if (!page_is_ours() || !window_) return false;
  auto doc = json::parse_strict(js_string(value));
  if (!doc || !doc->is_object()) return false;
  std::string op = doc->value("op", "");
  if (op == "drag") {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  } else if (op == "toggleMaximize") {
    if (!main_window_->is_maximizable().value_or(false)) return false;
    if (main_window_->is_maximized().value_or(false)) {
      (void)main_window_->unmaximize();
    } else {
      (void)main_window_->maximize();
    }
  } else if (op == "painted") {
    // The page's first frame is on screen: it shows everything the splash showed, in
    // the same places.
    if (splash_) gtk_widget_destroy(splash_);
    splash_ = nullptr;
    forget_first_look();
    if (options_.dev_control) {
      std::printf("VEXA_SHELL painted %.1f\n", ms_since(options_.started));
      std::fflush(stdout);
    }
  } else if (op == "openUrl") {
    auto url = doc->value("url", "");
    return is_openable(url) && launch_default(url);
  }
  return true;
}

// Back to the plain background: the page draws the title bar itself now, in whatever
// theme it is in.
void GtkApp::forget_first_look() {
  if (!window_) return;
  GdkWindow* native = gtk_widget_get_window(window_);
  if (!native) return;
  const GdkRGBA background = page_background(start_.theme);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(native, &background);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void GtkApp::handle_load_finished() {
  if (!options_.dev_control) return;
  std::printf("VEXA_SHELL page-loaded %.1f\n", ms_since(options_.started));
  std::fflush(stdout);
}

void GtkApp::handle_window_destroyed() {
  if (main_window_) forget_gtk_window(*main_window_);
  window_ = nullptr;
  overlay_ = nullptr;
  splash_ = nullptr;
  view_ = nullptr;
  gtk_main_quit();  // the last window is gone: the process ends with the code asked for (0)
}

void GtkApp::handle_theme_change() {
  on_window_event(*this, "main", WindowEvent{WindowEvent::Kind::theme_changed, current_gtk_theme()});
}

std::shared_ptr<Window> GtkApp::window(std::string_view label) {
  return label == app_config::kMainWindowLabel ? main_window_ : nullptr;
}

bool GtkApp::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(events_mutex_);
  pending_events_.emplace_back(std::string(event), to_compact_json(payload));
  if (!flush_scheduled_) {
    flush_scheduled_ = true;
    post_to_main([this] { flush_events(); });
  }
  return true;
}

// Events reach the page as arguments of its own function, never as script text.
void GtkApp::flush_events() {
  std::deque<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(events_mutex_);
    batch.swap(pending_events_);
    flush_scheduled_ = false;
  }
  if (!view_ || !page_is_ours()) return;
  for (const auto& [name, payload] : batch) {
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "name", "s", name.c_str());
    g_variant_dict_insert(&args, "payload", "s", payload.c_str());
    webkit_web_view_call_async_javascript_function(
        view_, "if (typeof window.__vexaEvent === 'function') window.__vexaEvent(name, payload);", -1,
        g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

bool GtkApp::open_url(std::string_view url) {
  if (!is_openable(url)) return false;
  std::string target(url);
  post_to_main([target] { (void)launch_default(target); });
  return true;
}

WindowResult<void> GtkApp::open_folder(const std::filesystem::path& folder) {
  // A file URI of the path as it is, never a text the system might read as an address.
  GFile* file = g_file_new_for_path(folder.c_str());
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  std::string target = uri ? uri : "";
  g_free(uri);
  return on_main([target]() -> WindowResult<void> {
    GError* error = nullptr;
    if (open_with_system(target, &error)) return {};
    std::string description = error && error->message ? error->message : "нет программы для открытия папок";
    g_clear_error(&error);
    return std::unexpected(description);
  });
}

void GtkApp::request_exit(int code) {
  post_to_main([this, code] {
    exit_code_ = code;
    if (window_) {
      gtk_widget_destroy(window_);  // quits the loop through the destroy handler
    } else {
      gtk_main_quit();
    }
  });
}

void GtkApp::post_to_main(std::function<void()> fn) { invoke_on_main(std::move(fn)); }

// Development builds: where an element of the page lies on the screen, for tests of the
// real window ("VEXA_BOX <selector> x y width height", or "VEXA_BOX <selector> none").
void GtkApp::print_element_box(const std::string& selector) {
  struct Ask {
    GtkApp* app;
    std::string selector;
  };
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "selector", "s", selector.c_str());
  webkit_web_view_call_async_javascript_function(
      view_,
      "const e = document.querySelector(selector); if (!e) return null;"
      "const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];",
      -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        std::string box = "none";
        if (value && jsc_value_is_array(value) && ask->app->window_) {
          gint x = 0;
          gint y = 0;
          if (GdkWindow* native = gtk_widget_get_window(ask->app->window_)) gdk_window_get_origin(native, &x, &y);
          double r[4] = {};
          for (guint i = 0; i < 4; ++i) {
            JSCValue* item = jsc_value_object_get_property_at_index(value, i);
            r[i] = jsc_value_to_double(item);
            g_object_unref(item);
          }
          box = fmt::format("{:.0f} {:.0f} {:.0f} {:.0f}", x + r[0], y + r[1], r[2], r[3]);
        }
        if (value) g_object_unref(value);
        std::printf("VEXA_BOX %s %s\n", ask->selector.c_str(), box.c_str());
        std::fflush(stdout);
      },
      std::make_unique<Ask>(Ask{this, selector}).release());
}

void GtkApp::start_dev_control() {
  auto reader = platform::start_thread([this] {
    std::string line;
    while (std::getline(std::cin, line)) {
      auto doc = json::parse_strict(line);
      if (doc && doc->is_object() && doc->value("shell", "") == "box") {
        post_to_main([this, selector = doc->value("selector", "")] { print_element_box(selector); });
        continue;
      }
      if (!doc || !doc->is_object() || !doc->contains("cmd")) continue;
      Invocation invocation;
      invocation.command = doc->value("cmd", "");
      invocation.window_label = "main";
      if (auto args = doc->find("args"); args != doc->end() && args->is_object()) invocation.args = std::move(*args);
      dispatcher_->dispatch(std::move(invocation), [](Reply reply) {
        std::printf("VEXA_REPLY %s %s\n", reply.rejected ? "rejected" : "ok", reply.text.c_str());
        std::fflush(stdout);
      });
    }
  });
  if (!reader) {
    std::fprintf(stderr, "vexalauncher: no thread for --dev-control: %s\n", reader.error().message().c_str());
    return;
  }
  reader->detach();
}

}  // namespace vexa::shell
