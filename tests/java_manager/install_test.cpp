// Choosing and installing a Java runtime against the fake network, with a real (small)
// runtime made by jlink: Mojang's runtime first, Adoptium's archive when Mojang has
// none, every file checked, nothing half-installed left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "fsutil/fsutil.h"
#include "hash/digest.h"
#include "java_manager/java_selection.h"
#include "java_manager/mojang_runtime.h"
#include "java_manager/runtime_fixture.h"
#include "java_manager/runtime_install.h"
#include "java_manager/runtime_sources.h"
#include "support/cancel_promptly.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/files.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace vexa::java {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kManifestUrl = "https://piston-meta.mojang.com/v1/packages/4b2c/manifest.json";
const std::string kFilesPrefix = "https://piston-data.mojang.com/runtime/";
const std::string kArchiveUrl =
    "https://github.com/adoptium/temurin17-binaries/releases/download/jdk-17/OpenJDK17U-jre_x64_linux_hotspot.tar.gz";

// The Mojang manifest of the jlink runtime: every folder and file, with sizes, SHA-1s
// and the executable flags of the image.
const json& runtime_manifest() {
  static const json manifest = [] {
    const auto& image = test::java_runtime_fixture().image;
    json files = json::object();
    for (const auto& e : fs::recursive_directory_iterator(image)) {
      const std::string rel = fs::relative(e.path(), image).generic_string();
      if (e.is_directory()) {
        files[rel] = {{"type", "directory"}};
        continue;
      }
      const auto sha1 = hash::hash_file(e.path(), hash::Algorithm::Sha1, CancelToken());
      const bool exec = (fs::status(e.path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
      files[rel] = {{"type", "file"},
                    {"executable", exec},
                    {"downloads",
                     {{"lzma", {{"sha1", "00"}, {"size", 1}, {"url", kFilesPrefix + "lzma/" + rel}}},
                      {"raw", {{"sha1", *sha1}, {"size", e.file_size()}, {"url", kFilesPrefix + rel}}}}}};
    }
    return json{{"files", files}};
  }();
  return manifest;
}

json index_with(const json& linux_components) {
  return json{{"gamecore", json::object()},
              {"linux", linux_components},
              {"windows-x64", {{"java-runtime-gamma", json::array()}}}};
}

json build(const std::string& version, const std::string& manifest_url = kManifestUrl) {
  return json{{"availability", {{"group", 1}, {"progress", 100}}},
              {"manifest", {{"sha1", "4b2c"}, {"size", 100}, {"url", manifest_url}}},
              {"version", {{"name", version}, {"released", "2025-04-15T00:00:00+00:00"}}}};
}

std::string upper(std::string text);

class JavaInstall : public ::testing::Test {
 protected:
  test::FakeNetwork net;
  http::HttpClient client{net.overrides()};
  Logger logger{RedactionSources{}};
  test::FakeClock clock;
  RuntimeServices services{client, logger, platform::host_platform(), clock};
  test::TempDir dir;
  const fs::path root = dir / "games";
  const fs::path final_dir = root / "runtimes" / "java-17-linux-x64";
  const fs::path staging = root / "runtimes" / "java-17-linux-x64.installing";
  const test::JavaRuntimeFixture& runtime = test::java_runtime_fixture();
  CancelToken token;

  std::mutex reports_mutex;
  std::vector<InstallProgress> reports;
  std::function<void(const InstallProgress&)> on_report;
  ProgressCallback progress = std::make_shared<const std::function<void(InstallProgress)>>([this](InstallProgress p) {
    std::function<void(const InstallProgress&)> hook;
    {
      std::lock_guard lock(reports_mutex);
      reports.push_back(p);
      hook = on_report;
    }
    if (hook) hook(p);
  });

  void publish_mojang(const json& manifest) {
    net.serve(kMojangRuntimeIndexUrl, index_with({{"java-runtime-gamma", {build(runtime.version)}}}).dump());
    net.serve(kManifestUrl, manifest.dump());
    net.serve_dir(kFilesPrefix, runtime.image);
  }

  // The Adoptium answer for Java 17 and its archive; `checksum` defaults to the real one.
  void publish_adoptium(std::optional<std::string> checksum = std::nullopt, std::string link = kArchiveUrl) {
    const std::string archive = test::read_file(runtime.archive);
    json package = {{"checksum", checksum.value_or(upper(test::sha256_hex(archive)))},
                    {"link", link},
                    {"name", "OpenJDK17U-jre_x64_linux_hotspot.tar.gz"},
                    {"size", archive.size()}};
    net.serve(adoptium_assets_url(platform::host_platform(), 17),
              json::array({{{"binary", {{"package", package}, {"image_type", "jre"}}}}}).dump());
    net.serve(link, archive);
  }

  // `chosen`: a Java chosen in the launcher's settings.
  Result<JavaInfoView> ensure(std::optional<std::string_view> chosen = std::nullopt, std::uint32_t major = 17) {
    return ensure_java(root, major, chosen ? std::optional(JavaOverride{*chosen}) : std::nullopt, services, token,
                       progress);
  }

  std::vector<std::string> labels() {
    std::lock_guard lock(reports_mutex);
    std::vector<std::string> out;
    for (const auto& r : reports)
      if (out.empty() || out.back() != r.label) out.push_back(r.label);
    return out;
  }

  std::vector<std::string> log_messages(std::string_view level) const {
    std::vector<std::string> out;
    for (const auto& e : logger.recent_log_entries())
      if (e.level == level && e.scope == "java") out.push_back(e.message);
    return out;
  }

  // The installed runtime as it must be: in its folder, started for real, nothing else
  // left in "runtimes".
  void expect_installed(const Result<JavaInfoView>& info) {
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(*info, (JavaInfoView{(final_dir / "bin" / "java").string(), runtime.version, 17, true}));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root / "runtimes")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"java-17-linux-x64"});
    auto again = probe_java(final_dir / "bin" / "java");
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->version, runtime.version);
  }

  void expect_nothing_installed() {
    EXPECT_FALSE(fs::exists(final_dir));
    EXPECT_FALSE(fs::exists(staging));
  }
};

// Checksums in capital letters verify as well.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::uint32_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(JavaInstall, MojangRuntimeReplacesABrokenOneAndRuns) {
  // A broken runtime in the folder (it reports another major) and the remains of an
  // interrupted installation.
  test::write_script(final_dir / "bin" / "java", "echo 'openjdk version \"21.0.1\"' >&2");
  test::write_file(staging / "bin" / "java", "half");
  json manifest = runtime_manifest();
  auto file = [](std::string url) {
    return json{{"type", "file"}, {"downloads", {{"raw", {{"sha1", "aa"}, {"size", 1}, {"url", std::move(url)}}}}}};
  };
  for (const auto* bad : {"../escape", "/abs-escape", "bin\\escape", "lib/../../escape", "C:/escape"})
    manifest["files"][bad] = file("https://piston-data.mojang.com/escape");
  manifest["files"]["lib/alias"] = {{"type", "link"}, {"target", "../bin/java"}};
  manifest["files"]["lib/compressed-only"] = {
      {"type", "file"}, {"downloads", {{"lzma", {{"sha1", "aa"}, {"size", 1}, {"url", kFilesPrefix + "x"}}}}}};
  publish_mojang(manifest);

  expect_installed(ensure());
  EXPECT_TRUE(net.requests_to(adoptium_assets_url(platform::host_platform(), 17)).empty());
  EXPECT_TRUE(net.requests_to("https://piston-data.mojang.com/escape").empty());
  EXPECT_FALSE(fs::exists(dir / "escape"));
  EXPECT_FALSE(fs::exists(root / "escape"));
  EXPECT_FALSE(fs::exists(final_dir / "lib" / "alias"));
  EXPECT_FALSE(fs::exists(final_dir / "lib" / "compressed-only"));
  EXPECT_EQ(mode_of(final_dir / "bin" / "java"), 0755u);
  EXPECT_EQ(mode_of(final_dir / "lib" / "modules"), 0644u);
  EXPECT_EQ(log_messages("info"), std::vector<std::string>{"Автоматическая установка Java 17 в " + final_dir.string()});

  // Progress: every report is of stage "java"; bytes are reported as they arrive, and
  // the last report counts every file and byte.
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  for (const auto& [path, f] : runtime_manifest()["files"].items())
    if (f["type"] == "file") ++files, bytes += f["downloads"]["raw"]["size"].get<std::uint64_t>();
  EXPECT_EQ(labels(),
            (std::vector<std::string>{"Загрузка официальной Java 17 (" + runtime.version + ")", "Установка Java 17"}));
  bool partial = false;
  for (const auto& r : reports) {
    EXPECT_EQ(r.stage, ProgressStage::java);
    if (r.bytes_done > 0 && r.files_done < r.files_total) partial = true;
  }
  EXPECT_TRUE(partial) << "no report while files were still arriving";
  EXPECT_EQ(reports.back().files_done, files);
  EXPECT_EQ(reports.back().files_total, files);
  EXPECT_EQ(reports.back().bytes_done, bytes);
  EXPECT_EQ(reports.back().bytes_total, bytes);

  // The next pack that needs Java 17 takes it as it is: no request, no report.
  net.forget_requests();
  const auto count = reports.size();
  expect_installed(ensure());
  EXPECT_TRUE(net.requests().empty());
  EXPECT_EQ(reports.size(), count);
}

TEST_F(JavaInstall, MojangHandsOverWhenItHasNoRuntime) {
  json sizeless = runtime_manifest();
  sizeless["files"]["bin/java"]["downloads"]["raw"].erase("size");
  const std::string index_warning = "Не удалось получить индекс Java от Mojang: ";
  const std::string manifest_warning = "Не удалось загрузить манифест Mojang Java: ";
  struct Case {
    std::string name;
    std::function<void()> mojang;
    std::optional<std::string> warning;
    std::uint32_t major = 17;
  };
  auto serve_index = [&](const json& linux_components) {
    net.serve(kMojangRuntimeIndexUrl, index_with(linux_components).dump());
  };
  const std::vector<Case> cases = {
      {"index fails", [&] { net.script(kMojangRuntimeIndexUrl, {test::Answer::status_only(500)}); }, index_warning},
      {"index unreadable",
       [&] { net.serve(kMojangRuntimeIndexUrl, R"({"linux": {"java-runtime-gamma": [{}]}})"); },
       {}},
      {"no runtimes for this platform", [&] { net.serve(kMojangRuntimeIndexUrl, R"({"windows-x64": {}})"); }, {}},
      {"newest builds of another major",
       [&] {
         serve_index({{"java-runtime-gamma", {build("16.0.2"), build(runtime.version)}},
                      {"java-runtime-gamma-snapshot", json::array()},
                      {"java-runtime-beta", {build("21.0.1")}},
                      {"java-runtime-delta", {build(runtime.version)}}});
       },
       {}},
      {"delta names Java 21 for Java 22",
       [&] {
         serve_index({{"java-runtime-delta", {build("21.0.3")}}});
       },
       {},
       22},
      {"no component for Java 11", [&] {}, {}, 11},
      {"manifest fails",
       [&] {
         serve_index({{"java-runtime-gamma", {build(runtime.version)}}});
         net.script(kManifestUrl, {test::Answer::status_only(404)});
       },
       manifest_warning},
      {"file without size", [&] { publish_mojang(sizeless); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net.clear();
    net.forget_requests();
    c.mojang();
    const std::size_t warnings_before = log_messages("warn").size();
    auto r = install_mojang_runtime(services, c.major, staging, token, progress);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, SourceResult::not_available);
    EXPECT_TRUE(net.requests_to(kFilesPrefix + "bin/java").empty());
    if (c.major == 11) {
      EXPECT_TRUE(net.requests().empty());
    }
    const auto warnings = log_messages("warn");
    if (c.warning) {
      ASSERT_EQ(warnings.size(), warnings_before + 1);
      EXPECT_TRUE(warnings.back().starts_with(*c.warning)) << warnings.back();
    } else {
      EXPECT_EQ(warnings.size(), warnings_before);
    }
  }
}

TEST_F(JavaInstall, AdoptiumArchiveIsUsedWhenMojangHasNoRuntime) {
  net.script(kMojangRuntimeIndexUrl, {test::Answer::status_only(500)});
  publish_adoptium();
  expect_installed(ensure());
  EXPECT_FALSE(fs::exists(root / "runtimes" / ".download-java-17.tar.gz"));
  EXPECT_EQ(net.requests_to(kArchiveUrl).size(), 1u);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Поиск Eclipse Temurin Java 17 (linux/x64)",
                                                "Загрузка Java 17 (Adoptium Temurin)", "Распаковка Java 17"}));
  EXPECT_EQ(reports.back().bytes_done, fs::file_size(runtime.archive));
  EXPECT_EQ(reports.back().bytes_total, fs::file_size(runtime.archive));
}

TEST_F(JavaInstall, CorruptedDownloadsLeaveNoRuntime) {
  // One Mojang file that does not match its digest fails the installation; Adoptium is
  // not tried.
  json manifest = runtime_manifest();
  manifest["files"]["lib/modules"]["downloads"]["raw"]["sha1"] = std::string(40, 'a');
  publish_mojang(manifest);
  auto r = ensure();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::integrity) << r.error().text();
  expect_nothing_installed();
  EXPECT_TRUE(net.requests_to(adoptium_assets_url(platform::host_platform(), 17)).empty());

  // Adoptium's archive against a wrong checksum, and a damaged archive whose checksum
  // matches.
  net.clear();
  net.script(kMojangRuntimeIndexUrl, {test::Answer::status_only(404)});
  publish_adoptium(std::string(64, 'b'));
  r = ensure();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::integrity) << r.error().text();
  expect_nothing_installed();

  std::string archive = test::read_file(runtime.archive);
  archive.resize(archive.size() / 2);
  const std::string damaged_url = kArchiveUrl + ".damaged";
  net.serve(
      adoptium_assets_url(platform::host_platform(), 17),
      json::array({{{"binary",
                     {{"package",
                       {{"checksum", test::sha256_hex(archive)}, {"link", damaged_url}, {"size", archive.size()}}}}}}})
          .dump());
  net.serve(damaged_url, archive);
  r = ensure();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::integrity) << r.error().text();
  expect_nothing_installed();
  EXPECT_TRUE(fs::exists(root / "runtimes" / ".download-java-17.tar.gz")) << "kept for the next attempt";
}

TEST_F(JavaInstall, AdoptiumAnswersThatGiveNoRuntime) {
  net.script(kMojangRuntimeIndexUrl, {test::Answer::status_only(503)});
  const std::string api = adoptium_assets_url(platform::host_platform(), 17);
  const std::string missing_hint = "Установите Java вручную и укажите путь к ней в настройках.";
  struct Case {
    std::optional<std::string> answer;  // none: the API fails
    std::string title;
    std::string message;
    std::optional<std::string> hint;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Не удалось скачать Java 17", "Не удалось получить ссылку на Java 17 для linux/x64.",
       "Проверьте интернет-соединение или установите Java вручную и укажите путь в настройках."},
      {"not json", "Java 17 не найдена", "Для платформы linux/x64 не найден готовый пакет Java 17.", missing_hint},
      {"[]", "Java 17 не найдена", "Для платформы linux/x64 не найден готовый пакет Java 17.", missing_hint},
      {R"([{"binary": {}}, {"binary": {"package": {"link": "https://github.com/x", "size": 1, "checksum": "a"}}}])",
       "Java 17 не найдена", "Для платформы linux/x64 не найден готовый пакет Java 17.", missing_hint},
      {R"([{"binary": {"package": {"link": "https://github.com/x", "checksum": "a"}}}])", "Java 17 не найдена",
       "Неполные метаданные Adoptium.", std::nullopt},
      {R"([{"binary": {"package": {"link": "https://downloads.example.org/jre.tar.gz", "size": 1, "checksum": "a"}}}])",
       "Неразрешённый адрес Java", "https://downloads.example.org/jre.tar.gz", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.answer) net.serve(api, *c.answer);
    else net.script(api, {test::Answer::status_only(500)});
    auto r = ensure();
    ASSERT_FALSE(r) << c.title;
    UserError expected = user_error(ErrorCode::java, c.title, c.message);
    expected.hint = c.hint;
    EXPECT_EQ(r.error(), expected);
    expect_nothing_installed();
  }
  EXPECT_TRUE(net.requests_to("https://downloads.example.org/jre.tar.gz").empty());
}

// A refused address on the way to a runtime names the rule it broke; no pack or pack
// author is involved in a Java download.
TEST_F(JavaInstall, ARefusedRuntimeAddressNamesTheHttpsRule) {
  net.script(kMojangRuntimeIndexUrl, {test::Answer::status_only(404)});
  publish_adoptium();
  net.script(kArchiveUrl, {test::Answer::redirect("http://mirror.example/jre.tar.gz")});
  auto r = ensure();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), user_error(ErrorCode::manifest_invalid, "Запрещённый адрес загрузки",
                                  "Адрес http://mirror.example/jre.tar.gz не разрешён: загрузка идёт только по "
                                  "https, без имени и пароля в адресе."));
  expect_nothing_installed();
}

TEST_F(JavaInstall, OneInstallationPerMajorAtATime) {
  publish_mojang(runtime_manifest());
  auto first = std::async(std::launch::async, [&] { return ensure(); });
  auto second = std::async(std::launch::async, [&] { return ensure(); });
  expect_installed(first.get());
  expect_installed(second.get());
  EXPECT_EQ(net.requests_to(kMojangRuntimeIndexUrl).size(), 1u) << "the second caller found the runtime installed";
}

TEST_F(JavaInstall, CancellingStopsTheDownloadAndCleansUp) {
  publish_mojang(runtime_manifest());
  // Files arrive slowly, so that the cancellation meets running transfers.
  net.handle(kFilesPrefix + "*", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string rel = req.path.substr(std::string("/runtime/").size());
    net.send_answer(
        req, res, test::Answer{.body = test::read_file(runtime.image / rel), .piece_delay = 20ms, .piece_size = 4096});
  });
  std::promise<void> arriving;
  std::once_flag once;
  on_report = [&](const InstallProgress& p) {
    if (p.bytes_done > 0) std::call_once(once, [&] { arriving.set_value(); });
  };
  auto job = std::async(std::launch::async, [&] { return ensure(); });
  ASSERT_EQ(arriving.get_future().wait_for(20s), std::future_status::ready);
  auto r = test::cancel_promptly(token, job);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::cancelled);
  expect_nothing_installed();
}

TEST_F(JavaInstall, ChosenAndManagedRuntimesNeedNoDownload) {
  auto stand_in = [&](const fs::path& home, std::string_view version) {
    // Leaves a mark when it is started, so that a test can tell it was probed.
    return test::write_script(home / "bin" / "java",
                              "touch \"$0.ran\"; echo 'openjdk version \"" + std::string(version) + "\"' >&2");
  };
  const auto chosen17 = stand_in(dir / "jdk17", "17.0.9");
  const auto chosen21 = stand_in(dir / "jdk21", "21.0.1");
  const auto other = stand_in(root / "runtimes" / "temurin-17", "17.0.2");

  // A chosen Java of the major is used as it is, even beside a managed one.
  auto r = ensure(" " + chosen17.string() + " ");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (JavaInfoView{chosen17.string(), "17.0.9", 17, false}));

  r = ensure(chosen21.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), with_hint(user_error(ErrorCode::java, "Несовместимая версия Java",
                                            "Выбрана Java 21 (21.0.1), а для этой сборки требуется Java 17."),
                                 "Включите в настройках лаунчера автоматический выбор Java (очистите путь к Java и "
                                 "нажмите «Проверить») или выберите Java 17 — там или в параметрах сборки."));
  r = ensure((dir / "nothing").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().title, "Файл Java не найден");

  // Blank means automatic: the managed runtime of the major in any folder is found.
  r = ensure(" \t");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (JavaInfoView{other.string(), "17.0.2", 17, true}));
  EXPECT_TRUE(net.requests().empty());

  // Cancelled before the call: nothing is started.
  fs::remove(other.string() + ".ran");
  token.set_cancelled();
  r = ensure();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::cancelled);
  EXPECT_FALSE(fs::exists(other.string() + ".ran"));
}

}  // namespace
}  // namespace vexa::java
