// vexa-testhost: the launcher's composition root and command table without the
// window, serving the embedded page and the command bridge on the loopback address
// for tests and development. Every command needs the random token printed at start.
#include <openssl/rand.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "commands/commands.h"
#include "commands/dispatcher.h"
#include "json/strict.h"
#include "lib/page_server.h"
#include "lib/setup.h"
#include "lib/shutdown.h"
#include "log/logger.h"
#include "page_assets/page_assets.h"
#include "platform/executable.h"
#include "platform/thread.h"
#include "platform/time_zone.h"
#include "testhost/bridge_server.h"
#include "testhost/headless_app.h"
#include "testhost/test_commands.h"

namespace {

using vexa::testhost::HeadlessApp;

// Command-line settings; port stays 0 unless --listen names one, and the port actually served
// comes from bind_loopback's result, not from this field.
struct Options {
  int port = 0;
  std::vector<std::string> connect_to;
  std::optional<std::string> ca_file;
  std::vector<std::string> dialog_answers;
  std::optional<std::string> executable;
};

// Prints the problem and the usage text on stderr and ends the process with status 2, so callers
// may treat it as never returning.
[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "vexa-testhost: %s\n"
               "usage: vexa-testhost [--listen 127.0.0.1:PORT] [--connect-to HOST:PORT:ADDR:PORT]...\n"
               "                     [--ca-file PATH] [--dialog-answer PATH]... [--executable PATH]\n"
               "  --dialog-answer  the answer of the next native dialog, in order; an empty\n"
               "                   text (or none left) is a cancelled dialog; a dialog that\n"
               "                   picks several files takes one path a line\n"
               "  --executable     the program the self-updater replaces or reinstalls in\n"
               "                   place of the test host's own\n",
               problem.c_str());
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the argument after the option and advances i past it, so a value is never re-read as
    // an option; an option at the end without a value goes to usage.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--listen") {
      auto v = value();
      constexpr std::string_view loopback = "127.0.0.1:";
      if (!v.starts_with(loopback)) usage("--listen takes 127.0.0.1:PORT only");
      char* end = nullptr;
      long port = std::strtol(v.c_str() + loopback.size(), &end, 10);
      if (*end != '\0' || port < 0 || port > 65535 || v.size() == loopback.size()) usage("bad port in --listen");
      o.port = static_cast<int>(port);
    } else if (arg == "--connect-to") {
      o.connect_to.push_back(value());
    } else if (arg == "--ca-file") {
      o.ca_file = value();
    } else if (arg == "--dialog-answer") {
      o.dialog_answers.push_back(value());
    } else if (arg == "--executable") {
      o.executable = value();
    } else {
      usage("unknown option " + arg);
    }
  }
  return o;
}

// Many open connections (event streams, idle browsers) each take a descriptor.
void raise_open_file_limit() {
  rlimit limit{};
  // Only the soft limit is raised, up to the hard one; a failing getrlimit or setrlimit leaves the
  // limit as it was.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// 32 random bytes become 64 lowercase hex characters; without a working random source the host
// exits with status 1 instead of running without a token.
std::string random_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::fprintf(stderr, "vexa-testhost: no random source\n");
    std::exit(1);
  }
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

// An invocation body: {"cmd": text, "args": object (may be absent)}.
std::expected<vexa::Invocation, std::string> read_invocation(const std::string& body) {
  // A parse error, a non-object body or a missing or non-string cmd each yields a message, which
  // the invoke route sends back with status 400.
  auto doc = vexa::json::parse_strict(body);
  if (!doc) return std::unexpected("invalid request body: " + doc.error().text());
  if (!doc->is_object()) return std::unexpected(std::string("invalid request body: expected an object"));
  auto cmd = doc->find("cmd");
  if (cmd == doc->end() || !cmd->is_string()) {
    return std::unexpected(std::string("invalid request body: `cmd` must be a string"));
  }
  vexa::Invocation inv;
  inv.command = cmd->get<std::string>();
  // An args value of null counts as absent and leaves inv.args at its default; any other
  // non-object value is rejected.
  if (auto args = doc->find("args"); args != doc->end() && !args->is_null()) {
    if (!args->is_object()) return std::unexpected(std::string("invalid request body: `args` must be an object"));
    inv.args = std::move(*args);
  }
  return inv;
}

}  // namespace

int main(int argc, char** argv) {
  vexa::platform::settle_time_zone();  // first, as the launcher does: no thread runs yet
  Options options = parse_options(argc, argv);
  raise_open_file_limit();

  const std::string token = random_token();
  vexa::testhost::BridgeServer server(token);
  // Atomic because the exit callback stores it on whichever thread ran the command while main
  // reads it at the end.
  std::atomic<int> exit_code{0};
  HeadlessApp app(options.dialog_answers, [&](int code) {
    exit_code = code;
    // Let the answer of the command that asked for the exit reach its caller first.
    auto stopper = vexa::platform::start_thread([&server] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      server.stop();
    });
    if (stopper) stopper->detach();
    else server.stop();
  });
  // Ends before anything is set up when the bridge could not start its threads.
  if (auto failed = server.start_failure()) {
    std::fprintf(stderr, "vexa-testhost: cannot start the bridge's threads: %s\n", failed->message().c_str());
    return 1;
  }

  vexa::TaskExecutor executor;
  vexa::SetupOptions setup;
  // --executable overrides the path of the running program as the file the updater works on.
  setup.executable = options.executable ? std::optional<std::filesystem::path>(*options.executable)
                                        : vexa::platform::current_executable();
  setup.network.connect_to = options.connect_to;
  if (options.ca_file) setup.network.ca_file = *options.ca_file;
  vexa::AppState state = vexa::setup_app(app, executor, setup);
  // Dialog notes go to the service logger under the "testhost" tag; this can only follow
  // setup_app, which creates the logger.
  app.set_note([logger = state.service.logger](std::string text) { logger->log_info("testhost", std::move(text)); });
  vexa::Dispatcher dispatcher(executor, app, state);
  vexa::commands::register_all_commands(dispatcher);
  // Registered after the launcher's commands so that this table's replacement of server_ping
  // applies to the already registered command.
  vexa::testhost::register_test_commands(dispatcher, options.connect_to);

  // With port 0 the served port is whatever bind_loopback reports, and own_host is built from that
  // value.
  const auto bound = server.bind_loopback(options.port);
  if (!bound) {
    std::fprintf(stderr, "vexa-testhost: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  // Every request's Host header, token and body length are judged by the server before
  // its body is read.
  const std::string own_host = fmt::format("127.0.0.1:{}", *bound);

  // No thread waits for a command: its answer is written when the command ends.
  server.post_later("/__vexa/invoke", [&](vexa::testhost::BridgeServer::LaterRequest req,
                                          vexa::testhost::BridgeServer::LaterReply reply) {
    auto invocation = read_invocation(req.body);
    // A malformed body is answered at once with 400 and the parse message, before any dispatch.
    if (!invocation) return reply(400, "text/plain; charset=utf-8", invocation.error());
    auto window = req.headers.find("x-vexa-window");
    // The x-vexa-window header names the calling window; without it the command runs as if from
    // "main".
    invocation->window_label = window != req.headers.end() ? window->second : "main";
    // The reply moves into the dispatcher's callback, so the HTTP answer goes out whenever the
    // command finishes; a rejected call becomes 400 plain text, anything else 200 JSON.
    dispatcher.dispatch(std::move(*invocation), [reply = std::move(reply)](vexa::Reply answer) {
      reply(answer.rejected ? 400 : 200, answer.rejected ? "text/plain; charset=utf-8" : "application/json",
            std::move(answer.text));
    });
  });

  // Each GET opens its own queue, so every connected reader gets every event emitted while it is
  // subscribed.
  server.Get("/__vexa/events", [&](const httplib::Request&, httplib::Response& res) {
    auto queue = app.subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "application/x-ndjson",
        [queue](std::size_t, httplib::DataSink& sink) {
          // Returning false ends the chunked response: the client went away, or close_streams
          // closed the queue.
          if (!sink.is_writable() || queue->closed()) return false;
          // Waiting in 250 ms slices keeps the writability and closure check above running even
          // when no event arrives.
          auto line = queue->pop(std::chrono::milliseconds(250));
          if (line) return sink.write(line->data(), line->size());
          return true;  // nothing yet: the stream stays open
        },
        [&app, queue](bool) {
          app.unsubscribe(queue);
          queue->close();
        });
  });

  // Paths are looked up in the embedded page files; status, headers, body and content type are
  // copied from the page server's answer.
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    auto page = vexa::serve_page_path(vexa::page_assets::files(), req.path);
    res.status = page.status;
    for (const auto& [name, value] : page.headers) res.set_header(name, value);
    res.set_content(std::move(page.body), page.content_type);
  });

  // Tests read this line from stdout to learn the base URL and the token every command needs;
  // flushing makes it visible at once through a pipe.
  std::printf("VEXA_TESTHOST http://%s/ %s\n", own_host.c_str(), token.c_str());
  std::fflush(stdout);
  state.service.logger->log_info("app", fmt::format("Тестовый хост слушает {}", own_host));

  // Blocks until the server is stopped, as the exit callback above does.
  server.listen_after_bind();
  // Running work is stopped and waited for (bounded) while its answers can still go out.
  (void)vexa::finish_running_work(state, executor);
  // Closed after running work ends, so its last events still reach readers, and before shut_down,
  // so every event stream's provider returns false and its connection can finish.
  app.close_streams();
  server.shut_down();
  std::fflush(stdout);
  // Output is flushed by hand because the process ends through std::_Exit, which skips destructors
  // and stream cleanup; the status is the code given to request_exit, or 0 if none.
  std::fflush(stderr);
  // Tasks that did not end in time still run on their own threads: end without
  // unwinding them.
  std::_Exit(exit_code.load());
}
