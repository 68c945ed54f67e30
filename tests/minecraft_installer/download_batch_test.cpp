/*
 * Tests the parallel download batch, the repository digest look-up and the on-disk integrity
 * check, all driven through the fixture's scripted network `net`, its progress recorder and
 * `services()`. Each test scripts answers per URL, runs `download_batch` or
 * `fetch_repository_sha1`, and then judges the returned result, the recorded requests and the
 * files under `shared`. The cases cover the worker limit and progress counts, mirror rotation on
 * failure, stopping at the first failure, look-up time bounds, tasks that need a repository
 * digest, two batches sharing one target, and the cases `is_file_intact` accepts or refuses.
 */
#include "minecraft_installer/download_batch.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "minecraft_installer/installer_fixture.h"
#include "minecraft_installer/repository_digest.h"
#include "support/files.h"
#include "support/mojang_fixture.h"

namespace vexa::installer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DownloadBatchTest : public InstallerTest {
 protected:
  // Builds a task whose size and sha1 are taken from `body`, so the batch accepts exactly that
  // body and nothing else. With no URLs given, the one URL is `libraries.minecraft.net/<name>`,
  // which is the address the first test serves.
  DownloadTask task(const std::string& name, const std::string& body, std::vector<std::string> urls = {}) {
    if (urls.empty()) urls = {"https://libraries.minecraft.net/" + name};
    return DownloadTask{
        .urls = std::move(urls), .target = shared / name, .size = body.size(), .sha1 = test::sha1_hex(body)};
  }
};

TEST_F(DownloadBatchTest, WorkersStayWithinTheLimitAndReportEveryFile) {
  std::atomic<int> running = 0, peak = 0;
  std::vector<DownloadTask> tasks;
  for (int i = 0; i < 12; ++i) {
    const std::string body = test::random_bytes(500 + i, i + 1);
    tasks.push_back(task("f" + std::to_string(i), body));
    // `body` is captured by value because the handler runs later on a worker thread, after this
    // loop iteration's string is gone.
    net.handle("https://libraries.minecraft.net/f" + std::to_string(i), [&, body](const auto& req, auto& res) {
      const int now = ++running;
      // Raises `peak` to `now` only when `now` is larger. On failure `compare_exchange_weak`
      // reloads `p` with the current peak, so the loop ends once the store succeeds or the peak is
      // already at least `now`.
      for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
      }
      std::this_thread::sleep_for(20ms);
      --running;
      net.send_answer(req, res, test::Answer::ok(body));
    });
  }
  ASSERT_TRUE(download_batch(tasks, "Библиотеки", ProgressStage::loader, 3, services()));
  EXPECT_LE(peak.load(), 3);
  EXPECT_GE(peak.load(), 2);
  // `verify` is true, so each file is hashed again rather than accepted by its size alone.
  for (const auto& t : tasks) EXPECT_TRUE(is_file_intact(t.target, t.size, t.sha1, true, token));
  const auto reports = progress.list();
  ASSERT_FALSE(reports.empty());
  // The first report comes before any file finishes (0 of 12), and the last one counts all 12.
  EXPECT_EQ(reports.front().files_done, 0u);
  EXPECT_EQ(reports.front().files_total, 12u);
  EXPECT_EQ(reports.back().files_done, 12u);
  for (const auto& r : reports) EXPECT_LE(r.bytes_done, r.bytes_total);

  progress.clear();
  // An empty task list succeeds and produces no progress report at all, not even a zero one.
  EXPECT_TRUE(download_batch({}, "пусто", ProgressStage::loader, 3, services()));
  EXPECT_TRUE(progress.list().empty());
}

TEST_F(DownloadBatchTest, AttemptsCycleThroughTheMirrorsAtLeastThreeTimes) {
  const std::string body = "payload";
  // The attempt count is max(3, mirrors), taken round-robin. With 1 mirror that gives m0, m0, m0;
  // with 2 it gives m0, m1, m0; with 5 each mirror is asked once.
  for (std::size_t mirrors : {1u, 2u, 5u}) {
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < mirrors; ++i) {
      urls.push_back("https://maven.minecraftforge.net/m" + std::to_string(i) + "/x.jar");
      net.script(urls.back(), {test::Answer::status_only(503)});
    }
    // Clears the request log so that `requested_urls` holds only this round's attempts.
    net.forget_requests();
    auto result = download_batch({task("x.jar", body, urls)}, "Библиотеки", ProgressStage::loader, 6, services());
    ASSERT_FALSE(result);
    const auto seen = requested_urls();
    ASSERT_EQ(seen.size(), std::max<std::size_t>(3, mirrors)) << mirrors;
    for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], urls[k % mirrors]);
  }
}

TEST_F(DownloadBatchTest, TheFirstFailureStopsTheRestBeforeTheBatchReturns) {
  const std::string good = test::random_bytes(4 << 20, 3);
  // A slow transfer that would take seconds, and a file with the wrong digest.
  net.script("https://resources.download.minecraft.net/slow",
             {test::Answer{.body = good, .piece_delay = 50ms, .piece_size = 64 * 1024}});
  net.serve("https://resources.download.minecraft.net/bad", "not what was promised");
  auto slow = task("slow", good, {"https://resources.download.minecraft.net/slow"});
  auto bad = task("bad", "something else entirely", {"https://resources.download.minecraft.net/bad"});
  // With no expected size, the length difference is not checked, so the bad file is caught by its
  // digest. That is why the error code is `integrity`.
  bad.size = std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  auto result = download_batch({slow, bad}, "Ресурсы Minecraft", ProgressStage::minecraft, 8, services());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::integrity);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // Nothing of the batch still writes once it has returned.
  const fs::path part = shared / "slow.part";
  // The size of the partial file is recorded at return; after 200 ms it must be unchanged. A
  // transfer still running would keep growing `slow.part`.
  const auto size = fs::exists(part) ? fs::file_size(part) : 0;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(fs::exists(part) ? fs::file_size(part) : 0, size);
  EXPECT_FALSE(fs::exists(shared / "slow"));
}

// A repository that does not have the file answers 404 and is passed over; any other
// failure is trouble worth telling when no repository gives the digest, whatever words
// its message holds.
TEST_F(DownloadBatchTest, RepositoryDigestsAreJudgedByTheStatusCode) {
  // The literal "(404)" in this path is there for the last case: a message that merely contains
  // "(404)" must not be treated as a 404 answer.
  const std::string a = "https://maven.a.example/(404)/x.jar";
  const std::string b = "https://maven.b.example/x.jar";
  const std::string digest = test::sha1_hex("x");
  struct Case {
    std::string what;
    std::vector<test::Answer> from_a;
    std::vector<test::Answer> from_b;
    std::string expected;  // the digest, or the title of the error
  };
  // A 500 from `a` is passed over when `b` has the digest. A 503 followed by a 404 is reported as
  // the server error, not as a missing digest. A redirect to plain http is refused even though its
  // text reads "(404)".
  const Case cases[] = {
      {"missing at the first", {test::Answer::status_only(404)}, {test::Answer::ok(digest)}, digest},
      {"a failing first", {test::Answer::status_only(500)}, {test::Answer::ok(digest)}, digest},
      {"missing everywhere",
       {test::Answer::status_only(404)},
       {test::Answer::status_only(404)},
       "Нет контрольной суммы"},
      {"a failure, then missing", {test::Answer::status_only(503)}, {test::Answer::status_only(404)}, "Ошибка сервера"},
      {"a refused address that reads \"(404)\"",
       {test::Answer::redirect("http://maven.a.example/(404)/moved")},
       {test::Answer::status_only(404)},
       "Запрещённый адрес загрузки"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    net.script(a + ".sha1", c.from_a);
    net.script(b + ".sha1", c.from_b);
    auto r = fetch_repository_sha1({a, b}, "x.jar", services(), token);
    // Compares the digest on success, or the error title on failure, against the one `expected`
    // string.
    EXPECT_EQ(r ? *r : r.error().title, c.expected);
  }
}

// A silent repository takes from one allowance for the whole look-up: the next ones are
// not asked once it is spent. The allowance has to outlast reaching the silent one, so it
// is set from how long one answered look-up takes here (1 s unless that is slow, as under
// a sanitizer), below the 20 s that one request may take by itself; the time the look-up
// took is judged against the same measure.
TEST_F(DownloadBatchTest, ADigestLookUpAcrossRepositoriesIsBoundedAsAWhole) {
  using std::chrono::milliseconds;
  const std::vector<std::string> urls{"https://maven.a.example/x.jar", "https://maven.b.example/x.jar",
                                      "https://maven.c.example/x.jar"};
  // A probe repository that answers at once gives `one`, the duration of one answered look-up on
  // this machine.
  net.serve("https://maven.probe.example/x.jar.sha1", test::sha1_hex("x"));
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(fetch_repository_sha1({"https://maven.probe.example/x.jar"}, "x.jar", services(), token));
  const auto one = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
  net.forget_requests();

  // The first repository holds its answer for 60 s, far longer than any allowance the test sets.
  net.script(urls[0] + ".sha1", {test::Answer{.body = test::sha1_hex("x"), .delay = 60s}});
  net.serve(urls[1] + ".sha1", test::sha1_hex("x"));
  auto s = services();
  // The allowance is ten look-ups, clamped to between 1 s and 15 s. For example, `one` = 40 ms
  // gives 400 ms, which is raised to 1 s; `one` = 300 ms gives 3 s.
  s.digest_lookup_limit = std::clamp<milliseconds>(10 * one, 1s, 15s);
  started = std::chrono::steady_clock::now();
  auto r = fetch_repository_sha1(urls, "x.jar", s, token);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().title, "Сервер не отвечает");
  // Only the silent repository was asked. `b` would have answered but was never reached, because
  // the whole allowance was spent.
  EXPECT_EQ(net.requests().size(), 1u);
  // The look-up must have waited for most of the allowance (at least 90%) and ended within ten
  // look-ups after it.
  EXPECT_GE(took, s.digest_lookup_limit * 9 / 10);
  EXPECT_LT(took, s.digest_lookup_limit + 10 * one);
}

TEST_F(DownloadBatchTest, CodeWithoutADigestTakesTheRepositorysOrIsNotFetched) {
  const auto lib = test::make_artifact("net.fabricmc:sponge-mixin:0.12.5", test::random_bytes(900, 9));
  const std::string url = "https://maven.fabricmc.net/" + lib.path;
  // The task has no size and no sha1; `needs_digest` makes the batch take the digest from the
  // repository's ".sha1" file.
  DownloadTask t{.urls = {url}, .target = shared / "libraries" / lib.path, .needs_digest = true};

  // No ".sha1" anywhere: refused before the artifact itself is asked for.
  net.serve(url, lib.body);
  auto refused = download_batch({t}, "Библиотеки Fabric", ProgressStage::loader, 6, services());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::integrity);
  EXPECT_EQ(refused.error().title, "Нет контрольной суммы");
  // The artifact URL itself was never requested.
  EXPECT_TRUE(net.requests_to(url).empty());
  EXPECT_FALSE(fs::exists(t.target));

  // A published digest that does not match: the download is refused.
  net.serve(url + ".sha1", test::sha1_hex("other bytes"));
  auto mismatch = download_batch({t}, "Библиотеки Fabric", ProgressStage::loader, 6, services());
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().code, ErrorCode::integrity);
  EXPECT_FALSE(fs::exists(t.target));

  // The right one ("{digest}  {name}" as some repositories write it) is used and kept.
  net.serve(url + ".sha1", test::sha1_hex(lib.body) + "  sponge-mixin-0.12.5.jar\n");
  ASSERT_TRUE(download_batch({t}, "Библиотеки Fabric", ProgressStage::loader, 6, services()));
  EXPECT_EQ(test::read_file(t.target), lib.body);
  // A ".sha1" file holding only the hex digest is kept beside the downloaded file.
  EXPECT_EQ(test::read_file(fs::path(t.target.string() + ".sha1")), test::sha1_hex(lib.body));
}

TEST_F(DownloadBatchTest, TwoBatchesOnOneTargetTakeTurnsAndFetchItOnce) {
  const std::string body = test::random_bytes(512 * 1024, 4);
  const std::string url = "https://resources.download.minecraft.net/ab/shared";
  // 512 KiB in 32 KiB pieces every 10 ms takes about 160 ms, so the two batches started below
  // overlap on the same target.
  net.script(url, {test::Answer{.body = body, .piece_delay = 10ms, .piece_size = 32 * 1024}});
  auto t = task("assets/objects/ab/shared", body, {url});
  auto first =
      std::async(std::launch::async, [&] { return download_batch({t}, "a", ProgressStage::minecraft, 8, services()); });
  auto second =
      std::async(std::launch::async, [&] { return download_batch({t}, "b", ProgressStage::minecraft, 8, services()); });
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(test::read_file(t.target), body);
  // One request in total: one batch waits for the other and then finds the file already in place.
  EXPECT_EQ(net.requests_to(url).size(), 1u);
}

TEST_F(DownloadBatchTest, KeepCheck) {
  const fs::path file = dir / "f";
  test::write_file(file, "hello");
  const std::string sha1 = test::sha1_hex("hello");
  // An upper-case copy of the digest, to show that the comparison ignores case.
  std::string upper = sha1;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  fs::create_directories(dir / "folder");
  test::write_file(dir / "empty", "");
  fs::create_symlink(dir / "missing", dir / "dangling");
  fs::create_symlink(file, dir / "link");
  struct Case {
    fs::path path;
    std::optional<std::uint64_t> size;
    std::string sha1;
    bool verify;
    bool intact;
  };
  for (const Case& c : {
           // Expected results: a wrong digest fails only when `verify` is set; size 4 against 5
           // bytes fails; size 0 accepts any length, even an empty file. With no size, an empty
           // file fails while a non-empty one passes. A directory, a dangling link or an absent
           // path fails. A link to a good file passes.
           Case{file, 5, sha1, true, true},
           Case{file, 5, upper, true, true},
           Case{file, 5, test::sha1_hex("other"), false, true},  // digest only with verification
           Case{file, 5, test::sha1_hex("other"), true, false},
           Case{file, 4, "", false, false},
           Case{file, 0, "", false, true},  // 0 accepts any length
           Case{dir / "empty", 0, "", false, true},
           Case{dir / "empty", std::nullopt, "", false, false},
           Case{file, std::nullopt, "", false, true},
           Case{dir / "folder", std::nullopt, "", false, false},
           Case{dir / "dangling", std::nullopt, "", false, false},
           Case{dir / "link", 5, sha1, true, true},
           Case{dir / "absent", std::nullopt, "", false, false},
       }) {
    // `value_or(99)` prints 99 in the failure message when the case has no size.
    EXPECT_EQ(is_file_intact(c.path, c.size, c.sha1, c.verify, token), c.intact)
        << c.path << " " << c.size.value_or(99) << " " << c.verify;
  }
  CancelToken cancelled;
  cancelled.set_cancelled();
  // A cancelled token makes even an intact file count as not intact.
  EXPECT_FALSE(is_file_intact(file, 5, sha1, true, cancelled));
}

}  // namespace
}  // namespace vexa::installer
