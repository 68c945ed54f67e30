/*
 * Tests run_install_processors with processor jars served by a fake repository and run on the
 * machine's JDK. Each case checks how arguments are substituted from data values and built-in
 * variables, and that a processor runs only when its outputs are missing or fail their digests. It
 * also checks that failing output is reported by its tail, that a hung processor is killed on
 * timeout or cancellation, and that code failing its digest, or outputs that leave the shared
 * folder, are refused before running. Smaller tests cover read_main_class,
 * processor_outputs_intact and output_tail.
 */
#include "minecraft_installer/processors.h"

#include <future>

#include <fmt/format.h>

#include "archive/archive_fixture.h"
#include "mc_version/maven.h"
#include "minecraft_installer/installer_fixture.h"
#include "minecraft_installer/jdk_fixture.h"
#include "support/cancel_promptly.h"
#include "support/files.h"
#include "support/mojang_fixture.h"

namespace vexa::installer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::file;

// The same base is used for publishing and for context().repository_base, so every download is
// answered by the fake network.
const std::string kForge(mc_version::kForgeMaven);

// The cast through unsigned char keeps std::toupper defined for bytes above 127.
std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

InstallProfileDataEntry client_value(std::string value) { return InstallProfileDataEntry{std::move(value)}; }

class ProcessorsTest : public InstallerTest {
 protected:
  // Skips without a JDK. Otherwise publishes the processor and a helper jar for the class path,
  // writes the file the /data name points to, and writes the vanilla client jar that MINECRAFT_JAR
  // resolves to.
  void SetUp() override {
    if (!fixture::jdk()) GTEST_SKIP() << "no JDK on this machine";
    test::publish_artifact(net, kForge, test::make_artifact("net.example:proc:1.0", fixture::processor_jar()));
    test::publish_artifact(
        net, kForge,
        test::make_artifact("net.example:helper:1.0", test::read_file(fixture::make_jar({{"h.txt", "helper"}}))));
    test::write_file(work / "data/client.lzma", patch);
    test::write_file(shared / "versions/1.20.1/1.20.1.jar", "vanilla client");
  }

  // digests is empty, so the digest the repository publishes decides whether a downloaded jar is
  // accepted; data_files maps the "/data/client.lzma" value to the real file in work.
  ProcessorContext context() {
    return ProcessorContext{.shared = shared,
                            .minecraft = "1.20.1",
                            .installer = shared / "libraries/net/minecraftforge/forge/x/forge-x-installer.jar",
                            .java = fixture::jdk()->java,
                            .display_name = "Forge 47.2.0",
                            .repository_base = kForge,
                            .digests = {},
                            .data_files = {{"/data/client.lzma", work / "data/client.lzma"}}};
  }

  // A processor with no sides, so it counts as a client one, running the published test jar.
  InstallProfileProcessor processor(std::vector<std::string> args) {
    InstallProfileProcessor p;
    p.jar = "net.example:proc:1.0";
    p.args = std::move(args);
    return p;
  }

  const fs::path work = shared / ".installer-cache/forge-1.20.1-47.2.0";
  const std::string patch = "patched client bytes";
};

TEST_F(ProcessorsTest, RunsTheClientsProcessorsWithTheirVariablesAndSkipsIntactOnes) {
  // SERVER_ONLY has no client value, so "{SERVER_ONLY}" reaches the processor as written.
  const std::map<std::string, InstallProfileDataEntry> data{{"BINPATCH", client_value("/data/client.lzma")},
                                                            {"MAPPINGS", client_value("[net.example:maps:1.0@txt]")},
                                                            {"QUOTED", client_value(" 'abc' ")},
                                                            {"SIDE", client_value("'custom'")},
                                                            {"SERVER_ONLY", InstallProfileDataEntry{}}};
  // Judging by the expected files, --args-to writes every argument on its own line to the named
  // file, and --copy copies its source to the resolved output coordinate.
  auto p =
      processor({"--args-to", "{ROOT}/args.txt", "{SIDE}", "{BINPATCH}", "{MAPPINGS}", "{QUOTED}", "{MINECRAFT_JAR}",
                 "{MINECRAFT_VERSION}", "{SERVER_ONLY}", "--copy", "{BINPATCH}", "[net.example:out:1.0]"});
  p.classpath = {"net.example:helper:1.0"};
  // The expected digest is quoted and uppercase: the quotes are removed like any quoted value, and
  // the comparison ignores case.
  p.outputs = {{"[net.example:out:1.0]", "'" + upper(test::sha1_hex(patch)) + "'"}};
  // A server processor that would fail if it ran; the success below shows it was filtered out.
  auto server = processor({"--fail", "1", "1", "9"});
  server.sides = std::vector<std::string>{"server"};
  const std::vector<InstallProfileProcessor> processors{p, server};

  auto first = run_install_processors(data, processors, context(), services());
  ASSERT_TRUE(first) << first.error().text();
  const fs::path root = fs::absolute(shared);
  // ROOT becomes the absolute shared path and the data file becomes its absolute path in work.
  // Coordinates become library paths, " 'abc' " becomes abc, and MINECRAFT_VERSION becomes the
  // game version.
  EXPECT_EQ(test::read_file(shared / "args.txt"),
            fmt::format("--args-to\n{0}/args.txt\ncustom\n{1}\n{0}/libraries/net/example/maps/1.0/maps-1.0.txt\nabc\n"
                        "{0}/versions/1.20.1/1.20.1.jar\n1.20.1\n{{SERVER_ONLY}}\n--copy\n{1}\n"
                        "{0}/libraries/net/example/out/1.0/out-1.0.jar\n",
                        root.string(), fs::absolute(work / "data/client.lzma").string()));
  EXPECT_EQ(test::read_file(shared / "libraries/net/example/out/1.0/out-1.0.jar"), patch);
  // There is one report per client processor, numbered 1/1 because the server one is not counted,
  // with byte counts left at zero.
  EXPECT_EQ(progress.list(),
            (std::vector<InstallProgress>{{ProgressStage::loader, "Сборка Forge 47.2.0 (1/1)", 0, 0, 0, 1, 0}}));

  // Outputs intact: nothing runs and nothing is asked for, the step is still announced.
  fs::remove(shared / "args.txt");
  net.forget_requests();
  progress.clear();
  ASSERT_TRUE(run_install_processors(data, processors, context(), services()));
  EXPECT_FALSE(fs::exists(shared / "args.txt"));
  EXPECT_EQ(request_count(), 0u);
  EXPECT_EQ(progress.list().size(), 1u);

  // An empty output runs it again.
  fs::resize_file(shared / "libraries/net/example/out/1.0/out-1.0.jar", 0);
  // A zero-length output fails the digest check, so the processor runs again and rewrites
  // args.txt.
  ASSERT_TRUE(run_install_processors(data, processors, context(), services()));
  EXPECT_TRUE(fs::exists(shared / "args.txt"));

  // Only server processors: nothing runs, nothing is reported.
  progress.clear();
  ASSERT_TRUE(run_install_processors(data, {server}, context(), services()));
  EXPECT_TRUE(progress.list().empty());
}

TEST_F(ProcessorsTest, VariablesNamingEachOtherAreTakenAsWrittenAndArgumentsStayBounded) {
  // 25 levels of "{A}" -> "{B}{B}": expanded through, the argument would pass 100 MB.
  std::map<std::string, InstallProfileDataEntry> data;
  for (char c = 'A'; c <= 'Y'; ++c)
    data[std::string(1, c)] = client_value(fmt::format("'{{{0}}}{{{0}}}'", char(c + 1)));
  data["BIG"] = client_value("'" + std::string(2000, 'x') + "'");
  // Each value is quoted, so after one substitution its quotes are removed and "{B}{B}" is passed
  // on literally.
  auto chained =
      run_install_processors(data, {processor({"--args-to", "{ROOT}/args.txt", "{A}"})}, context(), services());
  ASSERT_TRUE(chained) << chained.error().text();
  EXPECT_EQ(test::read_file(shared / "args.txt"),
            fmt::format("--args-to\n{}/args.txt\n{{B}}{{B}}\n", fs::absolute(shared).string()));

  // Each argument is short, together they pass what a processor may be given.
  fs::remove(shared / "args.txt");
  std::vector<std::string> args{"--args-to", "{ROOT}/args.txt"};
  // 600 copies of the 2000-byte BIG make 1.2 million bytes in all, past 1 MB, though each argument
  // alone is short.
  args.resize(args.size() + 600, "{BIG}");
  auto many = run_install_processors(data, {processor(args)}, context(), services());
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().code, ErrorCode::minecraft_install);
  EXPECT_EQ(many.error().title, "Некорректный профиль установщика");
  // args.txt never appears, so the limit is enforced before the processor is started.
  EXPECT_FALSE(fs::exists(shared / "args.txt"));
  auto outputs = processor({"--args-to", "{ROOT}/args.txt"});
  // The same bound applies to outputs: 600 outputs with BIG values are refused the same way.
  for (int i = 0; i < 600; ++i) outputs.outputs[fmt::format("{{ROOT}}/out{}", i)] = "{BIG}";
  EXPECT_EQ(run_install_processors(data, {outputs}, context(), services()).error().title,
            "Некорректный профиль установщика");
  EXPECT_FALSE(fs::exists(shared / "args.txt"));
}

TEST_F(ProcessorsTest, AFailingProcessorReportsTheTailOfItsOutput) {
  // Going by the message, the processor writes 30 error lines and 5 output lines, then exits with
  // code 3. The message keeps only the last six error lines, a blank line, then the output lines.
  auto result = run_install_processors({}, {processor({"--fail", "30", "5", "3"})}, context(), services());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::minecraft_install);
  EXPECT_EQ(result.error().title, "Ошибка установки Forge 47.2.0");
  EXPECT_EQ(result.error().message,
            "Процессор Processor завершился с кодом 3.\nerr 25\nerr 26\nerr 27\nerr 28\nerr 29\nerr 30\n\n"
            "out 1\nout 2\nout 3\nout 4\nout 5");
  bool logged = false;
  // Error lines cut from the message still reach the log at info level, with the processor's name
  // as prefix.
  for (const auto& e : logger.recent_log_entries()) logged |= e.level == "info" && e.message == "[Processor] err 7";
  EXPECT_TRUE(logged) << "each line of the output reaches the log";
}

TEST_F(ProcessorsTest, AHangingProcessorIsKilledAtItsTimeOutAndCancellationKillsAtOnce) {
  auto s = services();
  // With a one-second timeout, the ten-second bound on the elapsed time shows the kill does not
  // wait for the process to end by itself.
  s.processor_timeout = 1s;
  const auto start = std::chrono::steady_clock::now();
  auto hung = run_install_processors({}, {processor({"--hang"})}, context(), s);
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().title, "Ошибка установки Forge 47.2.0");
  EXPECT_TRUE(hung.error().message.starts_with("Процессор Processor не завершился за 1 с")) << hung.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  // This run shares the fixture's token. The loop polls the log up to 200 times, 20 ms apart, for
  // the start message, then waits a little longer before cancelling.
  auto job = std::async(std::launch::async,
                        [&] { return run_install_processors({}, {processor({"--hang"})}, context(), services()); });
  // Once the program has been started.
  for (int i = 0; i < 200; ++i) {
    bool started = false;
    for (const auto& e : logger.recent_log_entries()) started |= e.message.starts_with("Процессор Forge 47.2.0 [1/1]");
    if (started) break;
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(100ms);
  auto cancelled = test::cancel_promptly(token, job);
  ASSERT_FALSE(cancelled);
  // Cancelling must give the cancelled code rather than a processor failure.
  EXPECT_EQ(cancelled.error().code, ErrorCode::cancelled);
}

TEST_F(ProcessorsTest, CodeThatDoesNotMatchItsDigestNeverRuns) {
  auto ctx = context();
  // The profile's digest for the processor differs from what the repository serves.
  ctx.digests[mc_version::maven_path("net.example:proc:1.0").path] = test::sha1_hex("another jar");
  auto p = processor({"--args-to", "{ROOT}/ran.txt"});
  auto refused = run_install_processors({}, {p}, ctx, services());
  ASSERT_FALSE(refused);
  // The other repositories do not have it: the last one's answer is what remains.
  EXPECT_NE(refused.error().code, ErrorCode::cancelled) << refused.error().text();
  EXPECT_FALSE(fs::exists(shared / "ran.txt"));

  // A class-path entry whose repository publishes no digest.
  test::publish_artifact(net, kForge, test::make_artifact("net.example:nodigest:1.0", "jar bytes"), false);
  p.classpath = {"net.example:nodigest:1.0"};
  auto missing = run_install_processors({}, {p}, context(), services());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().title, "Нет контрольной суммы");
  EXPECT_FALSE(fs::exists(shared / "ran.txt"));

  // A damaged copy in place is replaced, not run.
  p.classpath.clear();
  // The wrong local copy fails its check, so it is downloaded again and the processor then runs.
  const fs::path jar = shared / "libraries" / mc_version::maven_path("net.example:proc:1.0").path;
  test::write_file(jar, "damaged");
  ASSERT_TRUE(run_install_processors({}, {p}, context(), services()));
  EXPECT_EQ(test::read_file(jar), fixture::processor_jar());
  EXPECT_TRUE(fs::exists(shared / "ran.txt"));
}

TEST_F(ProcessorsTest, OutputsOutsideTheSharedFolderAreRefusedBeforeAnythingRuns) {
  // Outputs that climb out, point elsewhere absolutely, are relative, or are the shared folder
  // itself are all refused, and the processor never runs.
  for (std::string output : {"{ROOT}/../outside.txt", "/tmp/vexa-outside.txt", "relative.txt", "{ROOT}"}) {
    auto p = processor({"--out", "{ROOT}/ran.txt", "x"});
    p.outputs = {{output, "x"}};
    auto r = run_install_processors({}, {p}, context(), services());
    ASSERT_FALSE(r) << output;
    EXPECT_EQ(r.error().title, "Небезопасный путь в профиле установщика") << output;
    EXPECT_FALSE(fs::exists(shared / "ran.txt"));
  }
  // Nor through a link inside it.
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(shared / "libraries");
  // The link sits inside shared but points outside it, so the check must follow links before
  // comparing paths.
  fs::create_directory_symlink(dir / "elsewhere", shared / "libraries" / "linked");
  auto p = processor({"--out", "{ROOT}/ran.txt", "x"});
  p.outputs = {{"{ROOT}/libraries/linked/out.txt", "x"}};
  auto r = run_install_processors({}, {p}, context(), services());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().title, "Небезопасный путь в профиле установщика");
}

TEST(ProcessorPiecesTest, MainClassFromTheManifest) {
  test::TempDir dir;
  struct Case {
    std::string manifest;
    std::string main_class;
  };
  // A continuation line (leading space) joins the previous line, an empty Main-Class is passed
  // over for a later one, and surrounding spaces are trimmed.
  const std::vector<Case> cases{
      {"Manifest-Version: 1.0\r\nMain-Class: net.example.Ma\r\n in\r\n\r\n", "net.example.Main"},
      {"Main-Class:\nMain-Class: net.example.Later\n", "net.example.Later"},
      {"Main-Class:   spaced.Main   \n", "spaced.Main"}};
  // Every jar in one run of the generator.
  std::vector<test::ArchiveJob> jobs;
  for (std::size_t i = 0; i < cases.size(); ++i)
    jobs.push_back(
        {dir / fmt::format("p{}.jar", i), archive::Format::zip, {file("META-INF/MANIFEST.MF", cases[i].manifest)}});
  const fs::path no_manifest = dir / "nm.jar", no_main = dir / "nomain.jar";
  jobs.push_back({no_manifest, archive::Format::zip, {file("a.class", "x")}});
  // The header name is matched case-sensitively: lowercase main-class counts as no Main-Class.
  jobs.push_back(
      {no_main, archive::Format::zip, {file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nmain-class: x\n")}});
  test::make_archives(jobs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto r = read_main_class(jobs[i].out);
    ASSERT_TRUE(r) << cases[i].manifest;
    EXPECT_EQ(*r, cases[i].main_class);
  }
  test::write_file(dir / "garbage.jar", "no zip");
  struct Refusal {
    std::filesystem::path jar;
    std::string title;
  };
  for (const Refusal& c : {Refusal{dir / "absent.jar", "Не найден JAR процессор"},
                           Refusal{dir / "garbage.jar", "Повреждённый JAR процессор"},
                           Refusal{no_manifest, "Не найден MANIFEST.MF в процессоре"},
                           Refusal{no_main, "В процессоре не указан Main-Class"}}) {
    auto r = read_main_class(c.jar);
    ASSERT_FALSE(r) << c.jar;
    EXPECT_EQ(r.error().title, c.title);
    // Each refusal's message starts with the jar's path.
    EXPECT_TRUE(r.error().message.starts_with(c.jar.string())) << r.error().message;
  }
}

TEST(ProcessorPiecesTest, OutputChecksAndTails) {
  test::TempDir dir;
  test::write_file(dir / "a.jar", "content");
  test::write_file(dir / "m.tsrg", "mappings");
  test::write_file(dir / "empty.jar", "");
  const std::string sha1 = test::sha1_hex("content");
  struct Case {
    std::vector<ProcessorOutput> outputs;
    bool intact;
  };
  // Digests compare without regard to case, and a .tsrg output only has to exist. An expected
  // value that is not a digest only needs a non-empty file. Any missing output, or no outputs at
  // all, means not intact.
  for (const Case& c : {Case{{{dir / "a.jar", sha1}}, true}, Case{{{dir / "a.jar", upper(sha1)}}, true},
                        Case{{{dir / "a.jar", test::sha1_hex("other")}}, false},
                        Case{{{dir / "m.tsrg", test::sha1_hex("other")}}, true},  // ".tsrg": presence only
                        Case{{{dir / "a.jar", "/not/a/digest"}}, true},
                        Case{{{dir / "empty.jar", "/not/a/digest"}}, false}, Case{{{dir / "absent.jar", "x"}}, false},
                        Case{{{dir / "a.jar", sha1}, {dir / "absent.jar", "x"}}, false}, Case{{}, false}}) {
    EXPECT_EQ(processor_outputs_intact(c.outputs, CancelToken()), c.intact)
        << (c.outputs.empty() ? "none" : c.outputs.front().path.string() + " " + c.outputs.front().expected);
  }
  // The tail is the first list's lines, a newline, then the second list's lines, so the newline
  // stays even when one side is empty.
  EXPECT_EQ(output_tail({}, {"only"}), "\nonly");
  EXPECT_EQ(output_tail({"e"}, {}), "e\n");
}

}  // namespace
}  // namespace vexa::installer
