// The page's heaviest work in the real web view, under each JavaScript engine set-up
// the launcher could give its web process: a catalogue of many packs drawn in the
// library, then pack after pack opened from it. Each side is a whole process (this
// program with `--subject`, started through `env` with the engine's options), in
// interleaved rounds; the figure is the time from handing the catalogue to the page to
// the last opened pack's screen being laid out. Ratios: all tiers ÷ side (below 1 means
// the side is slower).
//
//   bench_page_speed [--runs N] [--packs N] [--opens N]
// Needs a display (bench/shell/page_speed.sh runs it under xvfb-run).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "catalog_service/pack_view.h"
#include "compare.h"
#include "process.h"
#include "shell/page_scheme.h"

namespace {

using Json = nlohmann::ordered_json;

// State shared by one subject process's callbacks: the sizes from the command line, the view, and
// the catalogue request held back until measuring begins. `loaded` and `held_catalogue` are the
// two conditions start_measuring waits for, and `measuring` makes the script start once.
struct Subject {
  int packs = 400;
  int opens = 40;
  WebKitWebView* view = nullptr;
  // The reply to the page's catalog_load call, kept with an added reference so the page stays
  // waiting until the measuring script asks for the catalogue through the "bench" handler;
  // held_context is the JavaScript context that reply's string is created in.
  WebKitScriptMessageReply* held_catalogue = nullptr;
  JSCContext* held_context = nullptr;
  bool loaded = false;
  bool measuring = false;
};

// Builds the ok-envelope answer to catalog_load with `packs` entries serialized as the catalogue
// service does, varied by index so entries differ. For example, i = 20 gives version "1.3.0" (20 %
// 17 = 3), status ready with installed_version "1.3.0" (20 % 4 == 0), and a false source flag (20
// % 3 != 0).
std::string catalogue_text(int packs) {
  Json list = Json::array();
  for (int i = 0; i < packs; ++i) {
    vexa::catalog::PackView v;
    v.key = fmt::format("owner/repo-{}@main:pack-{}", i, i);
    v.id = fmt::format("pack-{}", i);
    v.source = {fmt::format("owner/repo-{}", i), "main", i % 3 == 0};
    v.name = fmt::format("Сборка номер {}", i);
    v.summary = fmt::format("Короткое описание сборки {} для списка", i);
    v.description = fmt::format("## Сборка {}\n\nОписание с **выделением**, списком:\n\n- один\n- два\n\n`код`", i);
    v.version = fmt::format("1.{}.0", i % 17);
    v.minecraft = "1.20.1";
    v.recommended_memory_mb = 4096;
    v.min_memory_mb = 2048;
    v.status = i % 4 == 0 ? vexa::catalog::PackStatus::ready : vexa::catalog::PackStatus::not_installed;
    if (v.status == vexa::catalog::PackStatus::ready) v.installed_version = v.version;
    v.warnings = {};
    list.push_back(vexa::catalog::serialize_pack_view(v));
  }
  // The fields beside "packs" describe a load with no errors that did not come from a cache.
  Json value = Json::object();
  value["packs"] = std::move(list);
  value["errors"] = Json::array();
  value["fromCache"] = false;
  value["catalogError"] = nullptr;
  return Json{{"ok", true}, {"value", std::move(value)}}.dump();
}

// The start-up reads get the answers a first start gives; everything else succeeds with
// nothing.
std::string answer_for(const std::string& command) {
  // The commands tested below are distinct strings, so at most one branch sets `value`.
  Json value = nullptr;
  if (command == "app_info") value = Json{{"version", "0.0.0"}, {"platform", "win32"}, {"totalMemoryMb", 16000}};
  if (command == "theme_get_system") value = "light";
  if (command == "logs_get") value = Json::array();
  if (command == "news_load") value = Json{{"items", Json::array()}, {"errors", Json::array()}};
  if (command == "settings_get")
    value = Json{{"theme", "light"},
                 {"installDir", "/tmp/bench"},
                 {"catalogUrl", "https://example.invalid/c.json"},
                 {"customRepos", Json::array()},
                 {"defaultMemoryMb", 4096},
                 {"javaPath", nullptr},
                 {"resolution", {{"width", 1280}, {"height", 720}, {"fullscreen", false}}},
                 {"afterLaunch", "keep"},
                 {"fullVerifyOnLaunch", false},
                 {"autoJoinServer", false},
                 {"extraJvmArgs", ""},
                 {"autoCheckLauncherUpdates", false},
                 {"resizableWindow", false},
                 {"packOverrides", Json::object()}};
  if (command == "launcher_update_get_state") value = Json{{"phase", "idle"}, {"currentVersion", "0.0.0"}};
  if (command == "auth_get_config") value = Json{{"siteUrl", "https://example.invalid"}};
  if (command == "auth_validate_or_refresh")
    value = Json{{"accounts", Json::array()}, {"activeUuid", nullptr}, {"maxAccounts", 3}};
  if (command == "auth_get_endpoint_status") value = Json{{"mode", "domain"}, {"lastError", nullptr}};
  return Json{{"ok", true}, {"value", std::move(value)}}.dump();
}

// The page receives a JavaScript string holding JSON text, not an object.
void reply_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// Hands the catalogue over and times, in the page, the library and the opened packs.
constexpr const char* kMeasure = R"(
const entries = () => document.querySelectorAll('.library-entry');
const title = () => document.querySelector('.pack-header-name')?.textContent ?? '';
const until = (done) => done() ? Promise.resolve() : new Promise((resolve) => {
  const watch = new MutationObserver(() => { if (done()) { watch.disconnect(); resolve(); } });
  watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
});
const start = performance.now();
window.webkit.messageHandlers.bench.postMessage('catalogue');
await until(() => entries().length >= packs);
document.body.offsetHeight;
for (let i = 1; i <= opens; i++) {
  const entry = entries()[i];
  const name = entry.querySelector('.entry-name').textContent;
  entry.click();
  await until(() => title() === name);
  document.body.offsetHeight;
}
return performance.now() - start;
)";

// Whichever of the two events comes second, page loaded or catalog_load held, gets past the first
// check; `measuring` keeps a later call from starting the script again. `packs` and `opens` are
// passed as named arguments, which the script body reads as plain variables.
void start_measuring(Subject& s) {
  if (!s.loaded || !s.held_catalogue || s.measuring) return;
  s.measuring = true;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "packs", "i", s.packs);
  g_variant_dict_insert(&args, "opens", "i", s.opens);
  // Length -1 means the script text is NUL-terminated; running it as an async function lets its
  // top-level await and return work, and the returned number resolves the call.
  webkit_web_view_call_async_javascript_function(
      s.view, kMeasure, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
          std::fprintf(stderr, "bench_page_speed: %s\n", error ? error->message : "no result");
          std::exit(1);
        }
        std::printf("%.6f\n", jsc_value_to_double(value) / 1000.0);
        std::fflush(stdout);
        std::exit(0);
      },
      nullptr);
}

// Sets up the view the way the launcher's is set up, with three message handlers: "vexa" carries
// the page's commands, "vexaShell" answers true to anything, and "bench" is the measuring script's
// request for the held catalogue. gtk_main returning at all means none of the exit paths ran, so
// the result is 1.
int run_subject(Subject& s) {
  WebKitWebContext* context = webkit_web_context_new();
  vexa::shell::register_page_scheme(context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const char* name : {"vexa", "vexaShell", "bench"})
    webkit_user_content_manager_register_script_message_handler_with_reply(content, name, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::vexa",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto& s = *static_cast<Subject*>(data);
                     JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
                     gchar* text = jsc_value_to_string(cmd);
                     const std::string command = text ? text : "";
                     g_free(text);
                     g_object_unref(cmd);
                     // Only the first catalog_load is held, and a later one falls through to
                     // answer_for's null value. The reply and its context get extra references
                     // because both are used after this handler returns, and TRUE tells WebKit an
                     // answer will follow.
                     if (command == "catalog_load" && !s.held_catalogue) {
                       s.held_catalogue = webkit_script_message_reply_ref(reply);
                       s.held_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
                       start_measuring(s);
                       return TRUE;
                     }
                     // Every other command is answered at once from answer_for.
                     reply_text(reply, jsc_value_get_context(message), answer_for(command));
                     return TRUE;
                   }),
                   &s);
  g_signal_connect(content, "script-message-with-reply-received::vexaShell",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     JSCValue* yes = jsc_value_new_boolean(jsc_value_get_context(message), TRUE);
                     webkit_script_message_reply_return_value(reply, yes);
                     g_object_unref(yes);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto& s = *static_cast<Subject*>(data);
                     // Answers the held catalog_load now, inside the span the script times, then
                     // drops the references taken when it was held; the script's own message gets
                     // true.
                     reply_text(s.held_catalogue, s.held_context, catalogue_text(s.packs));
                     webkit_script_message_reply_unref(s.held_catalogue);
                     g_object_unref(s.held_context);
                     JSCValue* yes = jsc_value_new_boolean(jsc_value_get_context(message), TRUE);
                     webkit_script_message_reply_return_value(reply, yes);
                     g_object_unref(yes);
                     return TRUE;
                   }),
                   &s);

  // As the launcher sets its view up.
  WebKitSettings* settings =
      webkit_settings_new_with_settings("hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
                                        "enable-developer-extras", FALSE, nullptr);
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "settings", settings, nullptr));
  // The view was created with the settings, content manager and context, so the local references
  // are released here.
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  // Either this event or the held catalog_load may come second, and both call start_measuring,
  // which begins only once both are in.
  g_signal_connect(s.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto& s = *static_cast<Subject*>(data);
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     s.loaded = true;
                     start_measuring(s);
                   }),
                   &s);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(s.view));
  vexa::shell::load_page(s.view);
  gtk_widget_show_all(window);
  // A page that never gets there fails the run instead of hanging it.
  g_timeout_add_seconds(
      120,
      +[](gpointer) -> gboolean {
        std::fprintf(stderr, "bench_page_speed: the page did not finish within 120 s\n");
        std::exit(1);
      },
      nullptr);
  gtk_main();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Parsed before the mode is chosen because a subject needs them for its own run and the parent
  // passes them on to every subject.
  const int packs = std::atoi(vexa::bench::string_arg(argc, argv, "packs", "400").c_str());
  const int opens = std::atoi(vexa::bench::string_arg(argc, argv, "opens", "40").c_str());
  // "--subject" anywhere on the command line makes this process one measured side instead of the
  // comparer.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--subject") {
      gtk_init(&argc, &argv);
      Subject s;
      s.packs = packs;
      s.opens = opens;
      return run_subject(s);
    }
  }
  const int runs = std::atoi(vexa::bench::string_arg(argc, argv, "runs", "7").c_str());
  // Every side runs this same binary, found in the folder of the running one.
  const std::string self = (vexa::bench::own_folder() / "bench_page_speed").string();
  // A side's command is `env VARS... self --subject --packs P --opens O`, so the engine options
  // are set only in that subject's environment and whatever it starts. With the defaults,
  // side("no_jit", {"JSC_useJIT=false"}) runs `env JSC_useJIT=false .../bench_page_speed --subject
  // --packs 400 --opens 40`.
  auto side = [&](std::string name, std::vector<std::string> env) {
    std::vector<std::string> argv{"env"};
    argv.insert(argv.end(), env.begin(), env.end());
    for (std::string a : {self, std::string("--subject"), std::string("--packs"), std::to_string(packs),
                          std::string("--opens"), std::to_string(opens)})
      argv.push_back(a);
    return vexa::bench::reported_side(std::move(name), {vexa::bench::Stage{argv, {}}});
  };
  // The reference is the engine as it comes; the other sides start the optimizing
  // compiler twenty times later, leave it out, or leave every compiler out.
  std::vector<vexa::bench::Side> sides{side("all_tiers", {}),
                                       side("later_optimizing_jit", {"JSC_thresholdForOptimizeAfterWarmUp=20000",
                                                                     "JSC_thresholdForOptimizeAfterLongWarmUp=20000",
                                                                     "JSC_thresholdForOptimizeSoon=20000"}),
                                       side("no_optimizing_jit", {"JSC_useDFGJIT=false"}),
                                       side("no_jit", {"JSC_useJIT=false"})};
  // The load average is printed before and after the rounds, so a busy machine shows in the
  // report.
  vexa::bench::print_load_average();
  auto values = vexa::bench::interleave(sides, runs);
  // The figures are in seconds, under a label carrying both counts, for example
  // page_catalogue_400_packs_40_opens with the defaults.
  vexa::bench::print_comparison(fmt::format("page_catalogue_{}_packs_{}_opens", packs, opens), sides, values, "s",
                                true);
  vexa::bench::print_load_average();
  return 0;
}
