#include "http/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>

#include "fsutil/temp_folders.h"
#include "log/logger.h"
#include "support/cancel_promptly.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::http {
namespace {

using namespace std::chrono_literals;
using test::Answer;

const std::string kUrl = "https://github.com/owner/pack/releases/download/v1/pack.zip";

// Running total as a caller keeps it; checks that it never goes below zero.
struct ProgressTotal {
  std::mutex mutex;
  std::int64_t total = 0;
  std::int64_t lowest = 0;
  std::vector<std::int64_t> deltas;
  std::function<void(std::int64_t)> on_delta;

  DownloadProgress callback() {
    return [this](std::int64_t delta) {
      std::function<void(std::int64_t)> hook;
      {
        std::lock_guard lock(mutex);
        total += delta;
        lowest = std::min(lowest, total);
        deltas.push_back(delta);
        hook = on_delta;
      }
      if (hook) hook(total);
    };
  }
};

class Downloads : public ::testing::Test {
 protected:
  test::FakeNetwork net;
  HttpClient client{net.overrides()};
  test::TempDir dir;
  Logger logger{RedactionSources{}};
  test::FakeClock clock;
  CancelToken token;
  ProgressTotal progress;
  const std::string content = test::random_bytes(1000, 7);
  const std::filesystem::path target = dir / "instances" / "pack" / "pack.zip";
  const std::filesystem::path part = dir / "instances" / "pack" / "pack.zip.part";

  DownloadRequest request(std::uint32_t attempts = 4) {
    return DownloadRequest{.expected_size = content.size(),
                           .expected_digest = ExpectedDigest{HashKind::Sha256, test::sha256_hex(content)},
                           .mirrors = {kUrl},
                           .target = target,
                           .attempts = attempts,
                           .policy = UrlPolicy::AllowedHosts};
  }

  Status run(const DownloadRequest& r) { return download_file(r, client, token, progress.callback(), logger, clock); }

  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& e : logger.recent_log_entries()) {
      if (e.level == "warn" && e.scope == "http") out.push_back(e.message);
    }
    return out;
  }

  // The Range header of every request the server saw, "" where there was none.
  std::vector<std::string> ranges_sent() const {
    std::vector<std::string> out;
    for (const auto& seen : net.requests()) out.push_back(seen.header("Range"));
    return out;
  }

  void expect_done() {
    EXPECT_EQ(test::read_file(target), content);
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_GE(progress.lowest, 0);
    EXPECT_LE(progress.total, static_cast<std::int64_t>(content.size()));
  }
};

TEST_F(Downloads, FreshDownloadIsVerifiedAndMovedIntoPlace) {
  net.serve(kUrl, content);
  ASSERT_TRUE(run(request()));
  expect_done();
  EXPECT_EQ(progress.total, 1000);
  EXPECT_EQ(ranges_sent(), std::vector<std::string>{""});
  EXPECT_TRUE(clock.sleeps().empty());
}

// Whatever stood at the target: a file (another link to it keeps the old bytes), a link
// (the file it points to stays as it was), or a folder, which is never touched. Alike
// whether the names are swapped (in a process that lists its temporary files' folders)
// or the file is renamed over the target.
TEST_F(Downloads, ReplacingTheTargetLeavesOnlyTheNewFileOrTheFolderThatStoodThere) {
  namespace fs = std::filesystem;
  net.serve(kUrl, content);
  const fs::path folder = target.parent_path();
  const fs::path elsewhere = dir / "elsewhere";
  test::write_file(elsewhere, "the link's file");
  struct Case {
    const char* name;
    std::function<void()> make;
    bool placed;
  } cases[] = {
      {"file with a second link",
       [&] {
         test::write_file(target, "old");
         fs::remove(dir / "second-link");
         fs::create_hard_link(target, dir / "second-link");
       },
       true},
      {"link", [&] { fs::create_symlink(elsewhere, target); }, true},
      {"folder", [&] { test::write_file(target / "player.txt", "mine"); }, false},
  };
  for (const bool listed : {true, false}) {
    fsutil::list_temp_folders_in(listed ? dir / "temp-folders" : fs::path(), {dir.path()});
    for (const auto& c : cases) {
      SCOPED_TRACE(listed ? "listed" : "not listed");
      fs::remove_all(folder);
      fs::create_directories(folder);
      c.make();
      const auto done = run(request(1));
      EXPECT_EQ(bool(done), c.placed) << c.name;
      const auto names = test::names_in(folder);
      if (c.placed) {
        EXPECT_FALSE(fs::is_symlink(target)) << c.name;
        EXPECT_EQ(test::read_file(target), content) << c.name;
        EXPECT_EQ(names, std::vector<std::string>{"pack.zip"}) << c.name;
      } else {
        EXPECT_EQ(test::read_file(target / "player.txt"), "mine") << c.name;
        // The downloaded file waits beside it for the next attempt, as its partial file.
        EXPECT_EQ(names, (std::vector<std::string>{"pack.zip", "pack.zip.part"})) << c.name;
      }
      EXPECT_EQ(test::read_file(dir / "second-link"), "old");
      EXPECT_EQ(test::read_file(elsewhere), "the link's file");
    }
  }
  fsutil::list_temp_folders_in({}, {});
}

TEST_F(Downloads, PartialFileIsResumedWithRange) {
  net.serve(kUrl, content);
  test::write_file(part, content.substr(0, 600));
  ASSERT_TRUE(run(request()));
  expect_done();
  EXPECT_EQ(ranges_sent(), std::vector<std::string>{"bytes=600-"});
  EXPECT_EQ(progress.total, 400);
}

TEST_F(Downloads, WholeAnswerToARangeStartsTheFileAgain) {
  net.script(kUrl, {Answer{.body = content, .ranges = false}});
  test::write_file(part, content.substr(0, 600));
  ASSERT_TRUE(run(request()));
  expect_done();
  // The 600 bytes came from an earlier run and were never counted: nothing to take back.
  EXPECT_EQ(progress.total, 1000);
  EXPECT_TRUE(std::ranges::all_of(progress.deltas, [](std::int64_t d) { return d >= 0; }));
}

TEST_F(Downloads, ResumesAfterTheServerCutTheBody) {
  net.script(kUrl, {Answer{.body = content, .cut_after = 600, .piece_size = 200}, Answer::ok(content)});
  ASSERT_TRUE(run(request()));
  expect_done();
  EXPECT_EQ(ranges_sent(), (std::vector<std::string>{"", "bytes=600-"}));
  EXPECT_EQ(progress.total, 1000);
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::nanoseconds>{500ms});
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_TRUE(warnings()[0].starts_with("Повтор загрузки pack.zip через 500 мс (1/4): Сервер недоступен: "))
      << warnings()[0];
}

TEST_F(Downloads, CutThenWholeAnswerTakesBackWhatWasCounted) {
  net.script(kUrl,
             {Answer{.body = content, .cut_after = 600, .piece_size = 200}, Answer{.body = content, .ranges = false}});
  ASSERT_TRUE(run(request()));
  expect_done();
  EXPECT_EQ(progress.total, 1000);
  EXPECT_TRUE(std::find(progress.deltas.begin(), progress.deltas.end(), -600) != progress.deltas.end());
}

TEST_F(Downloads, RefusedResumeDeletesThePartAndStartsOver) {
  net.script(kUrl, {Answer{.status = 416}, Answer::ok(content)});
  test::write_file(part, content.substr(0, 600));
  ASSERT_TRUE(run(request()));
  expect_done();
  EXPECT_EQ(ranges_sent(), (std::vector<std::string>{"bytes=600-", ""}));
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::nanoseconds>{500ms});
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0],
            "Повтор загрузки pack.zip через 500 мс (1/4): Ошибка докачки: Сервер отклонил продолжение загрузки, "
            "начнём заново.");
}

TEST_F(Downloads, RangeAnswerStartingElsewhereIsNeverAppended) {
  // A 206 that restarts at byte 0 instead of 600 must not be glued onto the part.
  net.script(
      kUrl,
      {Answer{.status = 206, .body = content, .headers = {{"Content-Range", "bytes 0-999/1000"}}, .ranges = false},
       Answer::ok(content)});
  test::write_file(part, content.substr(0, 600));
  ASSERT_TRUE(run(request()));
  expect_done();
  EXPECT_EQ(ranges_sent(), (std::vector<std::string>{"bytes=600-", ""}));
}

TEST_F(Downloads, ChangedFileOnTheServerIsNeverSplicedIn) {
  // The part holds the old version's first bytes; the server and the manifest have moved on.
  const std::string old_version = test::random_bytes(1000, 99);
  net.serve(kUrl, content);
  test::write_file(part, old_version.substr(0, 600));
  ASSERT_TRUE(run(request()));
  expect_done();
  EXPECT_EQ(ranges_sent(), (std::vector<std::string>{"bytes=600-", ""}));
  EXPECT_TRUE(clock.sleeps().empty());  // a digest failure is retried at once
  EXPECT_EQ(progress.total, 1000);

  // With one attempt the spliced file is deleted and the error is the digest's.
  std::filesystem::remove(target);
  test::write_file(part, old_version.substr(0, 600));
  auto r = run(request(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::integrity);
  EXPECT_EQ(r.error().message, "Контрольная сумма файла pack.zip не совпала с манифестом.");
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(Downloads, ResumeNamesTheValidatorOfTheAnswerThatBeganThePart) {
  // Size known, no digest: only If-Range can tell that the file changed between attempts.
  const std::string old_version = test::random_bytes(1000, 99);
  auto sized = request();
  sized.expected_digest.reset();
  struct Case {
    const char* name;
    http::HeaderList first_headers;
    http::HeaderList second_headers;
    std::string second_body;
    std::string if_range;  // what the resume must send
    bool restarted;        // the server answered the whole (changed) file
  };
  const std::vector<Case> cases = {
      {"changed, ETag", {{"ETag", "\"v1\""}}, {{"ETag", "\"v2\""}}, content, "\"v1\"", true},
      {"unchanged, ETag", {{"ETag", "\"v2\""}}, {{"ETag", "\"v2\""}}, content, "\"v2\"", false},
      {"changed, weak ETag falls back to Last-Modified",
       {{"ETag", "W/\"v1\""}, {"Last-Modified", "Wed, 01 May 2024 10:00:00 GMT"}},
       {{"ETag", "W/\"v1\""}, {"Last-Modified", "Thu, 02 May 2024 10:00:00 GMT"}},
       content,
       "Wed, 01 May 2024 10:00:00 GMT",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target);
    net.forget_requests();
    progress.deltas.clear();
    progress.total = 0;
    const std::string first_body = c.restarted ? old_version : content;
    net.script(kUrl, {Answer{.body = first_body, .headers = c.first_headers, .cut_after = 600, .piece_size = 200},
                      Answer{.body = c.second_body, .headers = c.second_headers}});
    ASSERT_TRUE(run(sized));
    expect_done();
    EXPECT_EQ(ranges_sent(), (std::vector<std::string>{"", "bytes=600-"}));
    EXPECT_EQ(net.requests()[1].header("If-Range"), c.if_range);
    EXPECT_EQ(progress.total, 1000);
    const bool took_back = std::ranges::find(progress.deltas, -600) != progress.deltas.end();
    EXPECT_EQ(took_back, c.restarted);
    EXPECT_FALSE(std::filesystem::exists(part.string() + ".validator"));
  }
}

TEST_F(Downloads, ValidatorIsKeptBesideThePartForTheNextRun) {
  auto sized = request(1);
  sized.expected_digest.reset();
  net.script(kUrl, {Answer{.body = content, .headers = {{"ETag", "\"v1\""}}, .cut_after = 600}});
  ASSERT_FALSE(run(sized));
  EXPECT_EQ(std::filesystem::file_size(part), 600u);
  EXPECT_EQ(test::read_file(part.string() + ".validator"), "\"v1\"");

  // The next run resumes under the kept validator and tidies up once done.
  net.serve(kUrl, content, {{"ETag", "\"v1\""}});
  net.forget_requests();
  ASSERT_TRUE(run(sized));
  expect_done();
  EXPECT_EQ(ranges_sent(), std::vector<std::string>{"bytes=600-"});
  EXPECT_EQ(net.requests()[0].header("If-Range"), "\"v1\"");
  EXPECT_FALSE(std::filesystem::exists(part.string() + ".validator"));
}

TEST_F(Downloads, PartOfUnknownOriginIsResumedOnlyWithADigestToCheckIt) {
  net.serve(kUrl, content, {{"ETag", "\"v1\""}});
  // Left by a run that was killed before it could keep the validator.
  const std::string stranger = test::random_bytes(600, 42);
  auto sized = request();
  sized.expected_digest.reset();
  test::write_file(part, stranger);
  ASSERT_TRUE(run(sized));
  expect_done();
  EXPECT_EQ(ranges_sent(), std::vector<std::string>{""});

  std::filesystem::remove(target);
  net.forget_requests();
  progress.total = 0;
  test::write_file(part, content.substr(0, 600));
  ASSERT_TRUE(run(request()));
  expect_done();
  EXPECT_EQ(ranges_sent(), std::vector<std::string>{"bytes=600-"});
  EXPECT_EQ(net.requests()[0].header("If-Range"), "");
}

TEST_F(Downloads, KeptValidatorIsTakenOnlyFromAPlainFileOfOneHeaderValue) {
  // The part's digest is known, so it is resumed either way; only If-Range differs.
  const std::filesystem::path validator = part.string() + ".validator";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string if_range;
  };
  const std::filesystem::path elsewhere = dir / "elsewhere";
  const std::vector<Case> cases = {
      {"plain file", [&] { test::write_file(validator, "\"v1\""); }, "\"v1\""},
      {"link to a plain file",
       [&] {
         test::write_file(elsewhere, "\"v1\"");
         std::filesystem::create_symlink(elsewhere, validator);
       },
       ""},
      {"empty", [&] { test::write_file(validator, ""); }, ""},
      {"longer than a header line", [&] { test::write_file(validator, std::string(513, 'v')); }, ""},
      {"not a header value", [&] { test::write_file(validator, "\"v1\"\r\nX-Evil: 1"); }, ""},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(validator.c_str(), 0600), 0); }, ""},
  };
  net.serve(kUrl, content, {{"ETag", "\"v1\""}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target);
    std::filesystem::remove(validator);
    net.forget_requests();
    progress.total = 0;
    test::write_file(part, content.substr(0, 600));
    c.make();
    ASSERT_TRUE(run(request()));
    expect_done();
    EXPECT_EQ(ranges_sent(), std::vector<std::string>{"bytes=600-"});
    EXPECT_EQ(net.requests()[0].header("If-Range"), c.if_range);
  }
  // The file a link pointed at is never touched.
  EXPECT_EQ(test::read_file(elsewhere), "\"v1\"");
}

TEST_F(Downloads, StalledBodyFailsItsAttemptWithinTheLimitAndTheNextMirrorTakesOver) {
  const std::string stalls = "https://github.com/a/pack.zip";
  const std::string serves = "https://objects.githubusercontent.com/b/pack.zip";
  net.script(stalls, {Answer{.body = content, .stall_after = 600, .piece_size = 200}});
  net.serve(serves, content);
  auto r = request(2);
  r.mirrors = {stalls, serves};
  // Long enough for a loopback handshake on a busy machine, far below the server's stall.
  r.stall_limit = 2s;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run(r));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);  // not the server's one-minute stall
  expect_done();
  EXPECT_EQ(ranges_sent(), (std::vector<std::string>{"", "bytes=600-"}));
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0],
            "Повтор загрузки pack.zip через 500 мс (1/2): Сервер не отвечает: github.com не ответил вовремя.");

  // A stall before the answer's status counts the same.
  net.forget_requests();
  std::filesystem::remove(target);
  net.script(stalls, {Answer{.body = content, .delay = 60s}});
  auto silent = request(1);
  silent.mirrors = {stalls};
  silent.stall_limit = 2s;
  auto result = run(silent);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "pack.zip: github.com не ответил вовремя.");
}

TEST_F(Downloads, LongerFileOnTheServerIsRefused) {
  net.serve(kUrl, content + test::random_bytes(200, 3));
  auto r = run(request(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::integrity);
  EXPECT_EQ(r.error().title, "Повреждённый файл");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_GE(progress.lowest, 0);
  EXPECT_LE(progress.total, 1000);

  // Without a digest, the size check alone keeps the longer file out.
  net.serve(kUrl, content + "x");
  auto sized = request(1);
  sized.expected_digest.reset();
  auto s = run(sized);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "Сервер прислал больше данных, чем указано в манифесте.");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(Downloads, ShorterFileOnTheServerFailsTheSizeCheck) {
  net.serve(kUrl, content.substr(0, 900));
  auto r = run(request(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::integrity);
  EXPECT_EQ(r.error().message, "Размер " + kUrl + " не совпал: 900 вместо 1000.");
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_TRUE(warnings().empty());
  EXPECT_EQ(progress.total, 0);
  EXPECT_FALSE(std::filesystem::exists(part));
}

TEST_F(Downloads, PartLargerThanExpectedIsDeletedFirst) {
  net.serve(kUrl, content);
  test::write_file(part, content + "extra");
  ASSERT_TRUE(run(request()));
  expect_done();
  EXPECT_EQ(ranges_sent(), std::vector<std::string>{""});
}

TEST_F(Downloads, CompletePartIsOnlyVerified) {
  test::write_file(part, content);
  ASSERT_TRUE(run(request()));
  expect_done();
  EXPECT_TRUE(net.requests().empty());
  EXPECT_EQ(progress.total, 0);

  // A complete part with the wrong digest is deleted and fetched again at once.
  std::filesystem::remove(target);
  net.serve(kUrl, content);
  test::write_file(part, test::random_bytes(1000, 5));
  ASSERT_TRUE(run(request()));
  expect_done();
  EXPECT_EQ(net.requests().size(), 1u);
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(Downloads, WithoutSizeAPartIsNeverResumed) {
  net.serve(kUrl, content);
  test::write_file(part, content.substr(0, 600));
  auto r = request();
  r.expected_size.reset();
  r.expected_digest.reset();
  ASSERT_TRUE(run(r));
  expect_done();
  EXPECT_EQ(ranges_sent(), std::vector<std::string>{""});
}

TEST_F(Downloads, MirrorsAreUsedInTurnAndFailuresGiveUpWithSavedPartsHint) {
  const std::vector<std::string> mirrors = {"https://github.com/a/pack.zip", "https://cdn.modrinth.com/b/pack.zip",
                                            "https://objects.githubusercontent.com/c/pack.zip"};
  for (const auto& m : mirrors) net.script(m, {Answer::status_only(500)});
  auto r = request(4);
  r.mirrors = mirrors;
  auto result = run(r);
  ASSERT_FALSE(result);
  std::vector<std::string> hosts;
  for (const auto& seen : net.requests()) hosts.push_back(seen.host);
  EXPECT_EQ(hosts, (std::vector<std::string>{"github.com", "cdn.modrinth.com", "objects.githubusercontent.com",
                                             "github.com"}));
  EXPECT_EQ(result.error().code, ErrorCode::download_failed);
  EXPECT_EQ(result.error().title, "Не удалось скачать файл");
  EXPECT_EQ(result.error().message, "pack.zip: github.com вернул HTTP 500.");
  EXPECT_EQ(result.error().hint, "Скачанные части сохранены — нажмите «Повторить», загрузка продолжится.");
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{500ms, 1000ms, 2000ms}));
  auto lines = warnings();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Повтор загрузки pack.zip через 500 мс (1/4): Ошибка сервера: github.com вернул HTTP 500.");
  EXPECT_EQ(lines[2],
            "Повтор загрузки pack.zip через 2000 мс (3/4): Ошибка сервера: objects.githubusercontent.com вернул HTTP "
            "500.");
}

TEST_F(Downloads, BackOffStopsGrowingAtEightSeconds) {
  net.script(kUrl, {Answer::status_only(503)});
  ASSERT_FALSE(run(request(7)));
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{500ms, 1s, 2s, 4s, 8s, 8s}));
}

TEST_F(Downloads, PolicyRefusalStopsAtOnce) {
  auto r = request(4);
  r.mirrors = {"https://example.com/pack.zip"};
  auto result = run(r);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::manifest_invalid);
  EXPECT_EQ(result.error().title, "Запрещённый адрес загрузки");
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_TRUE(net.requests().empty());
}

TEST_F(Downloads, FourDigestFailuresReturnTheLastIntegrityError) {
  net.serve(kUrl, test::random_bytes(1000, 11));
  auto result = run(request(4));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::integrity);
  EXPECT_EQ(result.error().title, "Повреждённый файл");
  EXPECT_EQ(result.error().message, "Контрольная сумма файла pack.zip не совпала с манифестом.");
  EXPECT_EQ(result.error().hint, "Файл будет скачан заново. Если ошибка повторяется — пересоберите манифест.");
  EXPECT_EQ(net.requests().size(), 4u);
  EXPECT_EQ(progress.total, 0);
  EXPECT_GE(progress.lowest, 0);
}

TEST_F(Downloads, NoMirrorAndZeroAttempts) {
  auto none = request();
  none.mirrors.clear();
  auto r = run(none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::download_failed);
  EXPECT_EQ(r.error().title, "Нет ссылки для загрузки");
  EXPECT_EQ(r.error().message, "Файл " + target.string() + " не имеет адреса загрузки.");

  net.script(kUrl, {Answer::status_only(404)});
  auto once = request(0);
  ASSERT_FALSE(run(once));
  EXPECT_EQ(net.requests().size(), 1u);
}

TEST_F(Downloads, CancellingMidBodyReturnsPromptlyAndKeepsThePart) {
  const std::string big = test::random_bytes(3'000'000, 21);
  net.script(kUrl, {Answer{.body = big, .stall_after = 1'000'000}, Answer::ok(big)});
  std::promise<void> started;
  std::once_flag once;
  progress.on_delta = [&](std::int64_t total) {
    if (total >= 1'000'000) std::call_once(once, [&] { started.set_value(); });
  };
  auto r = request();
  r.expected_size = big.size();
  r.expected_digest = ExpectedDigest{HashKind::Sha1, test::sha1_hex(big)};
  auto job = std::async(std::launch::async, [&] { return run(r); });
  started.get_future().wait();
  auto result = test::cancel_promptly(token, job);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::cancelled);
  EXPECT_EQ(std::filesystem::file_size(part), 1'000'000u);
  EXPECT_EQ(progress.total, 1'000'000);

  // Pressing the button again continues from there.
  token = CancelToken();
  progress.on_delta = nullptr;
  ASSERT_TRUE(run(r));
  EXPECT_EQ(test::read_file(target), big);
  EXPECT_EQ(net.requests().back().header("Range"), "bytes=1000000-");
}

TEST_F(Downloads, CancellingDuringThePauseReturnsPromptly) {
  net.script(kUrl, {Answer{.body = content, .cut_after = 600}});
  clock.hold_sleeps(true);
  auto job = std::async(std::launch::async, [&] { return run(request()); });
  ASSERT_TRUE(clock.wait_for_sleep(10s));
  auto result = test::cancel_promptly(token, job);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::cancelled);
  EXPECT_EQ(std::filesystem::file_size(part), 600u);
}

}  // namespace
}  // namespace vexa::http
