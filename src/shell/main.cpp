// vexalauncher: the launcher's window. The page starts loading as soon as its view
// exists; its messages are handled from the main loop, by which time the shared state
// and the dispatcher are ready.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/app_config.h"
#include "commands/commands.h"
#include "commands/dispatcher.h"
#include "http/curl_lib.h"
#include "lib/setup.h"
#include "lib/shutdown.h"
#include "platform/executable.h"
#include "platform/time_zone.h"
#include "shell/gtk_app.h"
#include "shell/gtk_window.h"
#include "storage/settings.h"

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  vexa::platform::settle_time_zone();  // first: no thread runs yet
  vexa::shell::settle_web_process_heap();
  g_set_prgname(std::string(vexa::app_config::kProgramName).c_str());
  g_set_application_name(std::string(vexa::app_config::kProductName).c_str());
  if (!gtk_init_check(&argc, &argv)) {
    // Without a display there is no shell to run: say so in the launcher's own words.
    const char* display = gdk_get_display_arg_name();
    if (!display) display = std::getenv("DISPLAY");
    std::fprintf(stderr, "error while running %s: cannot open display: %s\n",
                 std::string(vexa::app_config::kProductName).c_str(), display ? display : "");
    std::abort();
  }

  vexa::shell::ShellOptions options;
  options.started = started;
  for (int i = 1; i < argc; ++i) {
#ifdef VEXA_DEV_SWITCHES
    if (std::strcmp(argv[i], "--dev-control") == 0) {
      options.dev_control = true;
      continue;
    }
    if (std::strcmp(argv[i], "--dev-hold-typefaces") == 0) {
      options.hold_typefaces = true;
      continue;
    }
#endif
    std::fprintf(stderr, "vexalauncher: unknown option %s\n", argv[i]);
    return 2;
  }
  options.data_dir = vexa::resolve_data_dir();

  vexa::shell::GtkApp app(options);
  app.create_main_window();
  // The web process is starting and takes a good while: libcurl is opened meanwhile, for
  // the first screen's requests.
  vexa::http::curl::load_in_background();

  vexa::TaskExecutor executor;
  vexa::SetupOptions setup;
  setup.data_dir = options.data_dir;
  setup.executable = vexa::platform::current_executable();
  vexa::AppState state = vexa::setup_app(app, executor, setup);
  vexa::Dispatcher dispatcher(executor, app, state);
  vexa::commands::register_all_commands(dispatcher);
  app.attach(dispatcher);
  // The look the page starts in: the stored theme, else the system's.
  const auto settings = vexa::storage::load_settings(*state.service.settings);
  const auto stored = settings.theme;
  app.set_start_look(stored == vexa::storage::Theme::light  ? vexa::WindowTheme::light
                     : stored == vexa::storage::Theme::dark ? vexa::WindowTheme::dark
                                                            : vexa::shell::current_gtk_theme(),
                     vexa::storage::theme_text(stored), settings.resizable_window);
  app.show_main_window();

  int code = app.run();
  // Running work is stopped and waited for (bounded) before the process goes.
  (void)vexa::finish_running_work(state, executor);
  std::fflush(stdout);
  std::fflush(stderr);
  // Tasks that did not end in time still run on their own threads: end without
  // unwinding them.
  std::_Exit(code);
}
