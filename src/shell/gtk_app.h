#pragma once
// The GTK host: the window "main" with its web view, the page served from the
// program through the "vexa" scheme, the command bridge, events to the page, native
// dialogs and the system opener. Everything GTK runs on the main thread; calls from
// other threads are carried there and, for questions, wait for the answer.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "commands/dispatcher.h"
#include "commands/window.h"
#include "shell/main_loop.h"
#include "shell/splash.h"

namespace vexa::shell {

// The C library's heap, as the web view's processes start with it. Call it first in
// main, before any thread starts.
void settle_web_process_heap();

struct ShellOptions {
  std::filesystem::path data_dir;
  // Development builds only: prints start-up milestones and answers commands read from
  // standard input, as the window's own page would (and {"shell": "box", "selector": …}
  // with where that element of the page lies on the screen).
  bool dev_control = false;
  // Development builds only: the page's typefaces come two seconds after the page asks
  // for them (held_typefaces.h).
  bool hold_typefaces = false;
  std::chrono::steady_clock::time_point started;
};

class GtkApp : public AppHandle {
 public:
  explicit GtkApp(ShellOptions options);
  ~GtkApp() override;

  // Builds the web view, starts loading the page into it, and builds the window; the
  // page is shown by show_main_window().
  void create_main_window();
  // The dispatcher must exist before the page can send its first message.
  void attach(const Dispatcher& dispatcher);
  // The look the page starts in, named on the document before its script runs and
  // painted behind it until its first frame; from then on the page keeps its theme.
  // `stored`: the theme setting ("dark", "light" or "system") and `resizable` the
  // resizable-window setting, named on the document too: the title bar's first frame
  // shows them, and so does the window's own drawing of that bar before it.
  void set_start_look(WindowTheme theme, std::string_view stored, bool resizable);
  // Names the start theme on the document and shows the window in it. Before run().
  void show_main_window();
  // Runs the main loop; answers the exit code that was asked for.
  int run();

  std::shared_ptr<Window> window(std::string_view label) override;
  bool emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void open_dialog(DialogRequest request, std::function<void(DialogAnswer)> answer) override;
  void open_files_dialog(DialogRequest request, std::function<void(DialogAnswers)> answer) override;
  bool open_url(std::string_view url) override;
  WindowResult<void> open_folder(const std::filesystem::path& folder) override;
  void request_exit(int code) override;

  // Runs `fn` on the main thread and waits for its result.
  template <class F>
  auto on_main(F&& fn) -> decltype(fn());

  // Called by the GTK signal handlers.
  void handle_command_message(JSCValue* value, WebKitScriptMessageReply* reply);
  // Answers whether the shell did what the page asked (for "openUrl": the system took the address).
  bool handle_shell_message(JSCValue* value);
  bool page_is_ours() const;
  void handle_window_destroyed();
  void handle_theme_change();
  void handle_load_finished();
  void flush_events();

  const ShellOptions& options() const { return options_; }

 private:
  void post_to_main(std::function<void()> fn);
  void show_dialog(DialogRequest request, bool several, std::function<void(DialogAnswers)> answer);
  void start_dev_control();
  void print_element_box(const std::string& selector);
  void forget_first_look();
  void reply_to_page(WebKitScriptMessageReply* reply, JSCContext* context, Reply answer);

  ShellOptions options_;
  std::thread::id main_thread_;
  std::thread engine_start_;  // joined before the main loop runs
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* splash_ = nullptr;  // until the page's first frame
  std::shared_ptr<Window> main_window_;
  const Dispatcher* dispatcher_ = nullptr;
  int exit_code_ = 0;
  // The start theme; its theme choice is one of the setting's three texts, or empty.
  StripState start_{WindowTheme::dark, {}, false};
  bool first_command_seen_ = false;

  std::mutex events_mutex_;
  std::deque<std::pair<std::string, std::string>> pending_events_;
  bool flush_scheduled_ = false;
};

template <class F>
auto GtkApp::on_main(F&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (std::this_thread::get_id() == main_thread_) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto result = task->get_future();
  invoke_on_main([task] { (*task)(); });
  return result.get();
}

}  // namespace vexa::shell
