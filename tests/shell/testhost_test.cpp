// Drives the real test host process over its loopback bridge.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "shell/host_calls.h"
#include "shell/test_host.h"

namespace {

namespace fs = std::filesystem;
using vexa::test::EventStream;
using vexa::test::TestHost;
using namespace std::chrono_literals;

// Malformed requests get HTTP 400 with a plain text reason; a request from a refused window gets
// HTTP 200 with an ok:false envelope, so that refusal travels as a command result.
TEST(TestHostTest, AnswersEnvelopesAndRejectionsAsTheBridgeContractSays) {
  TestHost host;
  // The token read from the host's first stdout line must be 64 characters long.
  ASSERT_EQ(host.token().size(), 64u);

  auto ok = host.invoke(R"({"cmd":"app_info","args":{}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  auto info = nlohmann::json::parse(ok->body);
  // The host sets XDG_DATA_HOME to the temp folder, so userDataDir must be that folder plus
  // "VexaLauncher".
  EXPECT_EQ(info["value"]["userDataDir"], (host.data() / "VexaLauncher").string());

  // An empty window means no X-Vexa-Window header is sent at all, since invoke adds it only when
  // non-empty.
  struct Case {
    std::string body;
    std::string window;
    int status;
    std::string text;
  };
  // The refusal returned for both a window named "other" and one named "Main".
  const std::string guard =
      R"({"ok":false,"error":{"code":"unknown","title":"Неизвестный источник вызова","message":"Команды разрешены только из главного окна лаунчера."}})";
  // 140 KB of nesting is refused as a body, and the host goes on answering.
  const std::string deep =
      R"({"cmd":"app_info","args":{"x":)" + std::string(70000, '[') + std::string(70000, ']') + "}}";
  // The deep body opens two objects in its first 30 columns, then '[' from column 31, so the 511th
  // '[' sits at column 541 with depth 513, one past the 512 limit. Command names match exactly: a
  // different case or a trailing space is not found. Cases after the deep one show the host still
  // answers.
  std::vector<Case> cases = {
      {deep, "", 400, "invalid request body: строка 1, столбец 541: вложенность глубже 512 уровней"},
      {R"({"cmd":"App_info"})", "", 400, "Command App_info not found"},
      {R"({"cmd":"app_info "})", "", 400, "Command app_info  not found"},
      {R"({"cmd":"dialog_pick_directory","args":{"defaultPath":[1]}})", "", 400,
       "invalid args `defaultPath` for command `dialog_pick_directory`: ожидается строка, а не массив"},
      {R"({"cmd":"app_info"})", "other", 200, guard},
      {R"({"cmd":"window_minimize"})", "Main", 200, guard},
      {R"({"cmd":"window_minimize"})", "", 200, R"({"ok":true,"value":null})"},
      {R"({"cmd":"window_is_maximized"})", "", 200, R"({"ok":true,"value":false})"},
  };
  for (const auto& c : cases) {
    auto r = host.invoke(c.body, c.window);
    // Failure output shows only the first 80 characters, so the 140 KB body is not printed.
    const std::string shown = c.body.substr(0, 80);
    ASSERT_TRUE(r) << shown;
    EXPECT_EQ(r->status, c.status) << shown;
    EXPECT_EQ(r->body, c.text) << shown;
  }
}

// A missing token, a wrong token and a foreign Host header each give 403, and the refused
// window_close must never run.
TEST(TestHostTest, RefusesCallersWithoutTheTokenOrFromAnotherHost) {
  TestHost host;
  auto c = host.client();
  auto no_token = c.Post("/__vexa/invoke", R"({"cmd":"window_close"})", "application/json");
  ASSERT_TRUE(no_token);
  EXPECT_EQ(no_token->status, 403);
  auto wrong = c.Post("/__vexa/invoke", {{"X-Vexa-Token", std::string(64, '0')}}, R"({"cmd":"window_close"})",
                      "application/json");
  EXPECT_EQ(wrong->status, 403);
  // The event stream needs the token as well as the invoke path.
  auto events = c.Get("/__vexa/events");
  EXPECT_EQ(events->status, 403);
  // A page of another site whose name resolves here sends its own Host header.
  auto rebound = c.Post("/__vexa/invoke", {{"X-Vexa-Token", host.token()}, {"Host", "evil.example:80"}},
                        R"({"cmd":"window_close"})", "application/json");
  EXPECT_EQ(rebound->status, 403);
  // window_close would end the process with code 0; wait_exit returns -1 only if the host is still
  // running after one second.
  EXPECT_EQ(host.wait_exit(std::chrono::seconds(1)), -1) << "window_close must not have run";

  // The page at "/" is served without a token and carries a Content-Security-Policy limited to its
  // own origin.
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
}

// The events a test caused, without the marks that opened its stream (a late one may
// follow the others).
std::vector<nlohmann::json> events_of_the_test(const EventStream& stream) {
  std::vector<nlohmann::json> out;
  for (const auto& e : stream.events())
    if (e["payload"].value("packKey", "") != "stream-check") out.push_back(e);
  return out;
}

TEST(TestHostTest, StreamsLogEntriesAndAnswersScriptedDialogs) {
  // Each scripted answer is used by one dialog in turn: the first gives "/srv/games", the empty
  // second one a cancel, answered as null.
  TestHost host({"--dialog-answer", "/srv/games", "--dialog-answer", ""});
  EventStream stream(host);
  auto picked = host.invoke(R"({"cmd":"dialog_pick_directory","args":{"defaultPath":null}})");
  EXPECT_EQ(picked->body, R"({"ok":true,"value":"/srv/games"})");
  auto cancelled = host.invoke(R"({"cmd":"dialog_pick_java"})");
  EXPECT_EQ(cancelled->body, R"({"ok":true,"value":null})");
  // Waits for the log entry of the cancelled dialog; on failure every event seen is dumped.
  ASSERT_TRUE(stream.wait_for([](const nlohmann::json& e) {
    return e["event"] == "logs:entry" &&
           e["payload"]["message"].get<std::string>().find("отменён") != std::string::npos;
  })) << nlohmann::json(stream.events()).dump();
  // The first event after the stream marks is the log entry for the picked folder, from scope
  // "testhost".
  const auto first = events_of_the_test(stream).front();
  EXPECT_EQ(first["event"], "logs:entry");
  EXPECT_EQ(first["payload"]["scope"], "testhost");
  EXPECT_NE(first["payload"]["message"].get<std::string>().find("/srv/games"), std::string::npos);
  // The dialog's title is written to the host's stderr, read one line within 10 seconds.
  EXPECT_NE(host.read_error_line().find("Выберите папку для сборок и данных Minecraft"), std::string::npos);
}

// Each service event, reported through its sink by a stand-in, reaches the event stream
// with its payload written in its fixed member order.
TEST(TestHostTest, ServiceEventsReachTheStreamInOrderWithTheirPayloads) {
  TestHost host;
  // Payloads are compared as text, so the expected member order is part of the contract.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"pack:progress",
       R"({"packKey":"stand-in","operation":"install","stage":"download","label":"Загрузка файлов сборки",)"
       R"("bytesDone":512,"bytesTotal":2048,"filesDone":1,"filesTotal":4,"speed":1024,"cancellable":true})"},
      {"pack:state", R"({"packKey":"stand-in","status":"conflict","installedVersion":"1.0.0","lastError":null,)"
                     R"("conflicts":[{"path":"config/a.toml","kind":"modified","canKeep":true}],)"
                     R"("warnings":["В папке mods есть файлы, которых нет в сборке"]})"},
      {"game:event", R"({"packKey":"stand-in","state":"exited","exitCode":1})"},
      {"launcherUpdate:state",
       R"({"phase":"available","currentVersion":"0.4.5","latestVersion":"0.5.0","releaseName":null,)"
       R"("releaseNotes":null,"releaseUrl":null,"publishedAt":null,"asset":null,"downloadedPath":null,)"
       R"("progressBytesDone":0,"progressBytesTotal":0,"progressSpeed":0,"error":null,)"
       R"("canAutoInstall":false,"installMode":"portable","checkedAt":null})"},
  };
  EventStream stream(host);
  for (const auto& [event, payload] : expected) {
    auto answer = host.invoke(R"({"cmd":"__test_emit","args":{"event":")" + event + R"("}})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, R"({"ok":true,"value":null})");
  }
  // The last one sent is the last to arrive: the host writes a stream's events in order.
  ASSERT_TRUE(stream.wait_for([&](const nlohmann::json& e) { return e["event"] == expected.back().first; }));
  // ordered_json keeps the members in the order they arrived; plain json would sort them by name
  // and hide a wrong order.
  std::vector<nlohmann::ordered_json> seen;
  for (const auto& line : stream.lines()) {
    auto e = nlohmann::ordered_json::parse(line);
    if (e["event"] != "logs:entry" && e["payload"].value("packKey", "") != "stream-check") seen.push_back(std::move(e));
  }
  // Exactly four events must remain after the filter, so none is lost or sent twice.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i]["event"], expected[i].first);
    EXPECT_EQ(seen[i]["payload"].dump(), expected[i].second);
  }
}

TEST(TestHostTest, SettingsErrorsAndProfilesCrossTheBridgeUnchanged) {
  TestHost host;
  // A 1023 MB value is refused inside an HTTP 200 envelope; only the message up to the lower bound
  // is fixed by the test.
  auto bad = host.invoke(R"({"cmd":"settings_update","args":{"patch":{"defaultMemoryMb":1023}}})");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 200);
  EXPECT_TRUE(bad->body.starts_with(
      R"({"ok":false,"error":{"code":"unknown","title":"Некорректный объём памяти","message":"Укажите значение от 1024 до )"))
      << bad->body;
  auto created = host.invoke(R"({"cmd":"profiles_create","args":{"name":"Alex"}})");
  auto state = nlohmann::json::parse(created->body)["value"];
  // The file written by the store must hold the same profiles and selection that crossed the
  // bridge.
  std::ifstream in(host.data() / "VexaLauncher" / "profiles.json");
  auto file = nlohmann::json::parse(in);
  EXPECT_EQ(file["profiles"], state["profiles"]);
  EXPECT_EQ(file["selectedId"], state["selectedId"]);
}

// A raw loopback connection to the host, for callers no HTTP library would imitate.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    // SOCK_CLOEXEC keeps the socket out of any program started later by exec.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Failure of socket or connect is reported through connected(), not thrown.
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Taking the descriptor and leaving -1 lets only one object close it; the vectors below move
  // their elements when they grow.
  RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)), connected_(other.connected_) {}
  ~RawConnection() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }
  // A single write whose result is discarded.
  void send_text(const std::string& text) const { (void)!write(fd_, text.data(), text.size()); }
  // What arrives until `marker` is seen, the connection ends or `wait` passes.
  std::string read_until(const std::string& marker, std::chrono::milliseconds wait) const {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + wait;
    // Stops at the marker, at the deadline, or when read reports the end of the connection or an
    // error; the 50 ms poll lets the deadline be checked while nothing arrives.
    while (got.find(marker) == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Raises the soft descriptor limit to the hard one; the next test holds 1100 sockets at once.
void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

TEST(TestHostTest, AnswersCommandsWhileManyIdleConnectionsAndEventStreamsAreOpen) {
  raise_open_file_limit();
  TestHost host;
  const std::string head_host = "Host: 127.0.0.1:" + std::to_string(host.port()) + "\r\n";
  std::vector<RawConnection> idle;
  // These connections never send a byte, yet each one holds a socket on the host.
  for (int i = 0; i < 1000; ++i) {
    idle.emplace_back(host.port());
    ASSERT_TRUE(idle.back().connected()) << i;
  }
  std::vector<RawConnection> streams;
  for (int i = 0; i < 100; ++i) {
    streams.emplace_back(host.port());
    streams.back().send_text("GET /__vexa/events HTTP/1.1\r\n" + head_host + "X-Vexa-Token: " + host.token() +
                             "\r\n\r\n");
  }
  // Each stream must have received a response head with status 200 within 10 seconds.
  for (auto& stream : streams) ASSERT_NE(stream.read_until("\r\n\r\n", 10s).find(" 200 "), std::string::npos);

  for (int i = 0; i < 5; ++i) {
    auto c = host.client();
    c.set_read_timeout(std::chrono::seconds(10));
    // With no scripted answers each dialog returns null, and each writes a log entry that the
    // streams should receive.
    auto r = c.Post("/__vexa/invoke", {{"X-Vexa-Token", host.token()}}, R"({"cmd":"dialog_pick_directory"})",
                    "application/json");
    ASSERT_TRUE(r) << "command " << i << " not answered";
    EXPECT_EQ(r->body, R"({"ok":true,"value":null})");
  }
  // The streams are alive: the host's notes of the dialogs reach every one of them.
  for (auto& stream : streams) EXPECT_NE(stream.read_until("logs:entry", 10s).find("logs:entry"), std::string::npos);
}

// Each head is refused from its headers alone while 1024 bytes of body are sent: 403 without the
// token, 413 for 300 MiB announced, 411 for chunked encoding. Each answer must come within 5
// seconds and close the connection.
TEST(TestHostTest, JudgesTheHeadBeforeReadingAnyBody) {
  TestHost host;
  const std::string head = "POST /__vexa/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.port()) +
                           "\r\nContent-Type: application/json\r\n";
  struct Case {
    std::string headers;
    std::string status;
  };
  // 300 MiB announced, a little sent: the answer must not wait for the rest.
  const std::vector<Case> cases = {
      {"Content-Length: 314572800\r\n", " 403 "},
      {"X-Vexa-Token: " + host.token() + "\r\nContent-Length: 314572800\r\n", " 413 "},
      {"X-Vexa-Token: " + host.token() + "\r\nTransfer-Encoding: chunked\r\n", " 411 "},
  };
  for (const auto& c : cases) {
    // A fresh connection per case, since every answer closes the one it came on.
    RawConnection conn(host.port());
    conn.send_text(head + c.headers + "\r\n" + std::string(1024, '{'));
    const std::string answer = conn.read_until("\r\n\r\n", 5s);
    EXPECT_NE(answer.find(c.status), std::string::npos) << c.headers << " -> " << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
  }
  // A command of ordinary size is still answered.
  auto ok = host.invoke(R"({"cmd":"app_info","args":{}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST(TestHostTest, WindowCloseEndsTheProcessWithCodeZero) {
  TestHost host;
  auto r = host.invoke(R"({"cmd":"window_close"})");
  ASSERT_TRUE(r);
  // The reply arrives before the process ends.
  EXPECT_EQ(r->body, R"({"ok":true,"value":null})");
  // wait_exit marks the process as ended, so the destructor does not kill it.
  EXPECT_EQ(host.wait_exit(std::chrono::seconds(10)), 0);
}

}  // namespace
