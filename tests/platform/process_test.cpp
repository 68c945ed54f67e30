/*
 * Tests the process layer: starting a program with its arguments, environment changes, working
 * folder and handed-over files. It also covers taking standard output and error line by line or
 * into a capped buffer, waiting with a time limit or a cancel token, and ending the child together
 * with its process group. run_process starts, waits and collects in one call, while Process::start
 * hands lines to handlers and leaves waiting and killing to the caller. Many cases run the helper
 * program named by VEXA_PROCESS_HELPER to learn, from inside the child, its open descriptors, what
 * SIGPIPE does there and its session. The last test checks which locale variable
 * utf8_text_environment changes.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/unnamed_file.h"
#include "support/cancel_promptly.h"
#include "support/files.h"
#include "support/poll.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace vexa::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Collects the lines of both streams as they come.
struct Lines {
  // Handlers for out and err may run on different threads, so both append under this one mutex.
  std::mutex mutex;
  std::vector<std::string> out, err;
  LineHandler to(std::vector<std::string>& into) {
    return [this, &into](std::string_view line) {
      std::lock_guard lock(mutex);
      into.emplace_back(line);
    };
  }
};

// Both streams are piped, so run_process can return them and handlers can get their lines.
ProcessSpec piped(fs::path program, std::vector<std::string> args = {}) {
  ProcessSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  spec.stdout_mode = StreamMode::pipe;
  spec.stderr_mode = StreamMode::pipe;
  return spec;
}

// Signal 0 only checks that the pid exists; a zombie not yet reaped still counts.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Process, ArgumentsEnvironmentAndWorkingFolderReachTheChildAsGiven) {
  test::TempDir tmp;
  fs::create_directories(tmp / "work dir");
  // Each argument is printed with a trailing bar, so an empty one still shows as a line.
  const auto script = test::write_script(tmp / "show", R"(printf '%s|\n' "$@"
pwd
echo "set=$VEXA_SET unset=${HOME:-none} kept=${VEXA_KEPT}")");
  ::setenv("VEXA_KEPT", "parent", 1);
  // Arguments holding shell syntax, quotes, an empty string and Cyrillic text reach the script
  // word for word; none is run through a shell, so no file named pwned appears in the working
  // folder.
  auto spec = piped(script, {"two words", "", "$(touch pwned)", "; rm -rf /", "\"q\" 'x'", "привет"});
  spec.working_dir = tmp / "work dir";
  // HOME is unset for the child, VEXA_SET is added, and VEXA_KEPT comes from the launcher's own
  // environment.
  spec.env_changes = {{"VEXA_SET", "v=1"}, {"HOME", std::nullopt}};
  auto outcome = run_process(spec, 10s, CancelToken(), 1 << 20);
  ::unsetenv("VEXA_KEPT");
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_EQ(outcome->out, "two words|\n|\n$(touch pwned)|\n; rm -rf /|\n\"q\" 'x'|\nпривет|\n" +
                              (tmp / "work dir").string() + "\nset=v=1 unset=none kept=parent\n");
  EXPECT_TRUE(outcome->status.success());
  EXPECT_FALSE(fs::exists(tmp / "work dir" / "pwned"));
}

// What a child sees of VEXA_OWN: through the launcher's own start, and through a plain
// spawn that hands on the whole environment, as the web view starts its processes.
std::string own_variable_seen(bool plain_spawn) {
  // With `-` rather than `:-`, the word unset shows only when the variable is absent.
  const char* show = "echo \"${VEXA_OWN-unset}\"";
  if (!plain_spawn) {
    auto outcome = run_process(piped("/bin/sh", {"-c", show}), 10s, CancelToken(), 1000);
    return outcome ? outcome->out : "failed: " + outcome.error().text();
  }
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  // The child writes into the pipe in place of standard output and runs the same shell command
  // with the whole environment.
  if (const pid_t pid = ::fork(); pid == 0) {
    ::dup2(fds[1], 1);
    ::execl("/bin/sh", "sh", "-c", show, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[256];
  // The parent's write end was closed above, so this loop ends once the shell exits.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  return out;
}

// Each case in a process of its own: the variable stays set for good.
TEST(Process, VariablesTheLauncherAddsForItselfStayOutOfWhatItStarts) {
  // The threadsafe style runs each block in a freshly started copy of the test program, so the
  // variable set there stays out of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With the variable unset beforehand, it is added and a plain spawn sees it, while the
  // launcher's own start leaves it out.
  EXPECT_EXIT(
      {
        ::unsetenv("VEXA_OWN");
        const bool added = add_own_variable("VEXA_OWN", "mine");
        std::exit(added && own_variable_seen(true) == "mine\n" && own_variable_seen(false) == "unset\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Already set by the player, add_own_variable leaves it and returns false, and both kinds of
  // child see the player's value.
  EXPECT_EXIT(
      {
        ::setenv("VEXA_OWN", "the player's", 1);
        const bool added = add_own_variable("VEXA_OWN", "mine");
        std::exit(!added && own_variable_seen(true) == "the player's\n" && own_variable_seen(false) == "the player's\n"
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
TEST(Process, OutputArrivesLineByLineWithRawBytesAndAnUnterminatedLastLine) {
  test::TempDir tmp;
  const auto script = test::write_script(tmp / "talk", R"(printf 'one\n\ntwo\r\n'
printf 'bad \377\376 bytes\n' >&2
printf 'last without break'
printf 'err tail' >&2)");
  Lines lines;
  auto p = Process::start(piped(script), lines.to(lines.out), lines.to(lines.err));
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_TRUE(p->wait().success());
  // An empty line and a carriage return are kept, and the last line is given though no break ends
  // it.
  EXPECT_THAT(lines.out, ElementsAre("one", "", "two\r", "last without break"));
  // Bytes that are not UTF-8 come through unchanged.
  EXPECT_THAT(lines.err, ElementsAre("bad \xff\xfe bytes", "err tail"));
}

TEST(Process, ExitCodesSignalsAndStartFailures) {
  test::TempDir tmp;
  auto code = run_process(piped(test::write_script(tmp / "three", "echo partial\nexit 3")), 10s, CancelToken(), 100);
  ASSERT_TRUE(code);
  // An exit code with no signal; describe gives it as text.
  EXPECT_EQ(code->status, (ExitStatus{3, std::nullopt}));
  EXPECT_EQ(code->out, "partial\n");
  EXPECT_EQ(code->status.describe(), "код 3");

  auto killed = run_process(piped(test::write_script(tmp / "self-kill", "kill -9 $$")), 10s, CancelToken(), 100);
  ASSERT_TRUE(killed);
  // Killed by a signal: a signal, no exit code, and not a success.
  EXPECT_EQ(killed->status, (ExitStatus{std::nullopt, SIGKILL}));
  EXPECT_FALSE(killed->status.success());

  fs::create_directories(tmp / "a folder");
  test::write_file(tmp / "not-executable", "#!/bin/sh\necho hi\n");
  // Each start failure must report the system's text for the errno named: a missing program or
  // working folder gives ENOENT, a folder or a file without execute permission EACCES.
  struct Case {
    fs::path program;
    std::optional<fs::path> dir;
    int error;
  } cases[] = {{tmp / "missing", std::nullopt, ENOENT},
               {tmp / "a folder", std::nullopt, EACCES},
               {tmp / "not-executable", std::nullopt, EACCES},
               {tmp / "three", tmp / "no such dir", ENOENT}};
  for (const auto& c : cases) {
    auto spec = piped(c.program);
    spec.working_dir = c.dir;
    auto started = Process::start(spec);
    ASSERT_FALSE(started) << c.program;
    EXPECT_EQ(started.error().title, "Не удалось запустить программу");
    EXPECT_EQ(started.error().message, std::strerror(c.error)) << c.program;
  }
}

TEST(Process, TimeOutKillsAHangingChildAndItsGroup) {
  test::TempDir tmp;
  // The script's own child holds the output pipe too: only killing the group ends it.
  const auto script = test::write_script(tmp / "hang", "echo started\nsleep 30 &\nsleep 30\necho never");
  const auto start = std::chrono::steady_clock::now();
  // A limit of 300 ms against a script that would run for 30 s.
  auto outcome = run_process(piped(script), 300ms, CancelToken(), 1000);
  ASSERT_TRUE(outcome);
  EXPECT_LT(seconds_since(start), 5.0);
  EXPECT_TRUE(outcome->timed_out);
  EXPECT_EQ(outcome->status.signal, SIGKILL);
  // Output written before the kill is kept.
  EXPECT_EQ(outcome->out, "started\n");
}

TEST(Process, CancellationKillsTheChildPromptly) {
  test::TempDir tmp;
  // The script writes its pid, then exec keeps that pid for the sleep the test later looks for.
  const auto script = test::write_script(tmp / "hang", "echo $$ > \"$1\"\nexec sleep 30");
  CancelToken token;
  // No time limit, so only the token can end this run.
  auto job = std::async(std::launch::async, [&] {
    return run_process(piped(script, {(tmp / "pid").string()}), std::nullopt, token, 1000);
  });
  // If the pid never shows, the token is cancelled anyway so the job does not run on.
  if (!test::poll_until([&] { return !test::read_file(tmp / "pid").empty(); })) token.set_cancelled();
  ASSERT_FALSE(test::read_file(tmp / "pid").empty()) << "the script did not start";
  const pid_t pid = std::stoi(test::read_file(tmp / "pid"));
  auto result = test::cancel_promptly(token, job);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::cancelled);
  // Gone and reaped, since a zombie would still count as alive.
  EXPECT_FALSE(alive(pid));

  CancelToken already;
  already.set_cancelled();
  // A token cancelled beforehand refuses the start: the script never runs, so its file never
  // appears.
  auto refused = run_process(piped(script, {(tmp / "never").string()}), 1s, already, 10);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(fs::exists(tmp / "never"));
}

TEST(Process, WaitForGivesUpAndDestroyingKillsAndReaps) {
  test::TempDir tmp;
  pid_t pid = 0;
  {
    auto p = Process::start(piped(test::write_script(tmp / "hang", "exec sleep 30")));
    ASSERT_TRUE(p);
    pid = p->pid();
    // wait_for gives nullopt when the time runs out and leaves the child running.
    EXPECT_EQ(p->wait_for(100ms, CancelToken()), std::nullopt);
    EXPECT_TRUE(alive(pid));
  }
  // Killed and reaped: not even a zombie is left under that pid.
  EXPECT_FALSE(alive(pid));
}

TEST(Process, NoDescriptorOfTheLauncherReachesTheChild) {
  // Descriptors opened without close-on-exec, as a library might.
  const int leaky_file = ::open("/dev/null", O_RDONLY);
  int leaky_pipe[2];
  ASSERT_EQ(::pipe(leaky_pipe), 0);
  // The helper lists its own descriptors; the two opened above must not be among them.
  auto outcome = run_process(piped(VEXA_PROCESS_HELPER, {"fds"}), 10s, CancelToken(), 1 << 16);
  ::close(leaky_file);
  ::close(leaky_pipe[0]);
  ::close(leaky_pipe[1]);
  ASSERT_TRUE(outcome);
  std::set<std::string> fds;
  std::istringstream in(outcome->out);
  // Each line starts with the descriptor number, and only that word is kept.
  for (std::string line; std::getline(in, line);) fds.insert(line.substr(0, line.find(' ')));
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"})) << outcome->out;
}

// Files handed over reach the child at their numbers, also where a number handed out is
// the launcher's own number of another file handed over; the launcher keeps its copies,
// which no other child inherits.
TEST(Process, HandedFilesReachTheChildAtTheirNumbersAndNoOtherDescriptorDoes) {
  auto a = UnnamedFile::in_memory("a");
  auto b = UnnamedFile::in_memory("b");
  ASSERT_TRUE(a && b);
  // Copies at 200 or above, the second above the first, so the third case can hand each one to the
  // other's number.
  const int first = ::fcntl(a->fd(), F_DUPFD_CLOEXEC, 200);
  const int second = ::fcntl(b->fd(), F_DUPFD_CLOEXEC, first + 1);
  struct Case {
    std::vector<InheritedFile> handed;
    std::string read;  // the numbers' content in the order of `handed`
  };
  const Case cases[] = {
      {{{a->fd(), 100}}, "a"},
      {{{a->fd(), 3}, {b->fd(), 4}}, "ab"},
      {{{first, second}, {second, first}}, "ab"},  // each number the other's source
  };
  for (const auto& c : cases) {
    // Expected are the three standard streams plus each number handed over, and nothing else.
    std::set<std::string> numbers = {"0", "1", "2"};
    std::string paths;
    for (const auto& file : c.handed) {
      numbers.insert(std::to_string(file.number));
      // descriptor_path names a descriptor by its number, so cat reads the handed files in the
      // order of `handed`.
      paths += " " + descriptor_path(file.number);
    }
    auto spec = piped(VEXA_PROCESS_HELPER, {"fds"});
    spec.inherited = c.handed;
    auto listed = run_process(spec, 10s, CancelToken(), 1 << 16);
    ASSERT_TRUE(listed);
    std::set<std::string> fds;
    std::istringstream in(listed->out);
    for (std::string line; std::getline(in, line);) fds.insert(line.substr(0, line.find(' ')));
    EXPECT_EQ(fds, numbers) << listed->out;

    spec = piped("/bin/sh", {"-c", "cat" + paths});
    spec.inherited = c.handed;
    auto read = run_process(spec, 10s, CancelToken(), 1 << 16);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->out, c.read) << read->err;
  }
  // The launcher's own copies stay close-on-exec after every start.
  for (const int fd : {a->fd(), b->fd(), first, second}) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  auto listed = run_process(piped(VEXA_PROCESS_HELPER, {"fds"}), 10s, CancelToken(), 1 << 16);
  ASSERT_TRUE(listed);
  // A later child given no files sees no memory file.
  EXPECT_EQ(listed->out.find("memfd"), std::string::npos) << listed->out;
  ::close(first);
  ::close(second);
}

TEST(Process, DetachedChildOutlivesItsParentAndTheParentsGroup) {
  test::TempDir tmp;
  const auto pid_file = tmp / "detached";
  std::vector<std::string> lines;
  std::mutex m;
  auto parent =
      Process::start(piped(VEXA_PROCESS_HELPER, {"spawn-detached", pid_file.string()}), [&](std::string_view l) {
        std::lock_guard lock(m);
        lines.emplace_back(l);
      });
  ASSERT_TRUE(parent);
  const auto start = std::chrono::steady_clock::now();
  while (test::read_file(pid_file).empty() && seconds_since(start) < 10) std::this_thread::sleep_for(5ms);
  std::istringstream in(test::read_file(pid_file));
  pid_t child = 0, session = 0;
  in >> child >> session;
  ASSERT_GT(child, 0);
  // Killing the parent and waiting for it must leave the detached child running.
  parent->kill();
  EXPECT_EQ(parent->wait().signal, SIGKILL);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(alive(child));
  EXPECT_EQ(session, child);  // leads a session of its own
  EXPECT_NE(::getsid(child), ::getsid(0));
  ::kill(child, SIGKILL);
}

TEST(Process, ReturnsSoonAfterExitWhenAGrandchildKeepsTheOutputOpen) {
  test::TempDir tmp;
  // The background subshell keeps standard output open for 4 s after the script ends.
  const auto script = test::write_script(tmp / "leave", "(sleep 4) &\necho done");
  const auto start = std::chrono::steady_clock::now();
  auto outcome = run_process(piped(script), 10s, CancelToken(), 100);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->out, "done\n");
  // Under 3.5 s: reading stops a short grace after the exit instead of waiting for the pipe to
  // close.
  EXPECT_LT(seconds_since(start), 3.5);
}

// A child that outlives the launcher's reading (the game) goes on when it writes after
// the reader has gone, and sees the write fail; every other child keeps the signal's
// default, also once the launcher has started such a child.
TEST(Process, AChildThatOutlivesItsReaderSeesTheBrokenPipeAndGoesOn) {
  // ignores_lost_reader makes the child ignore SIGPIPE; without it the child keeps the default,
  // even right after a run that set it.
  for (const bool outlives : {true, false}) {
    SCOPED_TRACE(outlives);
    auto spec = piped(VEXA_PROCESS_HELPER, {"sigpipe"});
    spec.ignores_lost_reader = outlives;
    auto outcome = run_process(spec, 10s, CancelToken(), 100);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->out, outlives ? "ignored\n" : "default\n");
  }

  // What it leaves behind writes once the launcher has stopped reading: the child has
  // ended, its output has been read for the grace after it, and its pipe is closed.
  test::TempDir tmp;
  // The helper leaves a writer behind and exits; that writer waits for the go file, which is
  // created only after wait has returned.
  auto spec = piped(VEXA_PROCESS_HELPER, {"write-late", (tmp / "go").string(), (tmp / "report").string()});
  spec.ignores_lost_reader = true;
  auto child = Process::start(spec);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait().exit_code, 0);
  test::write_file(tmp / "go", "");
  EXPECT_TRUE(test::poll_until([&] { return fs::exists(tmp / "report"); }, 20s)) << "the writer was killed";
  // The late write got EPIPE, so the writer was not killed by SIGPIPE and wrote nothing.
  EXPECT_EQ(test::read_file(tmp / "report"), "EPIPE");
}

TEST(Process, CaptureIsCappedAndLongLinesComeInPieces) {
  test::TempDir tmp;
  // 3 MiB on one line, without a break.
  const auto script = test::write_script(tmp / "flood", "head -c 3145728 /dev/zero | tr '\\0' x");
  // The capture cap is 1 MiB: the result is marked truncated and keeps exactly that many bytes.
  auto outcome = run_process(piped(script), 20s, CancelToken(), 1 << 20);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->truncated);
  EXPECT_EQ(outcome->out.size(), 1u << 20);

  std::vector<std::size_t> sizes;
  auto p = Process::start(piped(script), [&](std::string_view l) { sizes.push_back(l.size()); });
  ASSERT_TRUE(p);
  p->wait();
  // Three equal pieces make up the 3 MiB, so kMaxLineBytes is 1 MiB here: 3145728 / 3 = 1048576.
  EXPECT_THAT(sizes, ElementsAre(kMaxLineBytes, kMaxLineBytes, kMaxLineBytes));
}

// The system refuses one of the threads that read the child's output or wait for its
// exit, after the child was started: the start fails with the system's text, the child
// is killed and reaped, and nothing waits for ever.
TEST(Process, AThreadRefusedAfterTheSpawnFailsTheStartAndEndsTheChild) {
  test::TempDir tmp;
  const auto script = test::write_script(tmp / "long", R"(echo $$ > "$1"
exec sleep 60)");
  // The first, the second and then the third thread start is refused in turn.
  for (int refused = 1; refused <= 3; ++refused) {
    const fs::path pid_file = tmp / ("pid" + std::to_string(refused));
    auto starts = std::make_shared<int>(0);
    // Every start but the refused one goes to start_thread, and the shared count shows how many
    // were asked for.
    const ThreadStarter starter = [starts, refused, pid_file](std::function<void()> body) -> ThreadStart {
      if (++*starts != refused) return start_thread(std::move(body));
      // Refused once the child surely runs.
      const auto until = std::chrono::steady_clock::now() + 10s;
      // The shell makes the file before it writes the number: wait for the whole line.
      auto written = [&] { return fs::exists(pid_file) && test::read_file(pid_file).ends_with('\n'); };
      while (!written() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
      // The refusal carries EAGAIN, whose system text the start's error must show.
      return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    auto job = std::async(std::launch::async, [&] {
      return Process::start_raw(
          piped(script, {pid_file.string()}), [](std::string_view, bool) {}, [](std::string_view, bool) {}, starter);
    });
    // A start that never returns fails the test within 20 s.
    if (job.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "start with thread " << refused << " refused never returned";
      std::_Exit(1);  // the hung start cannot be joined
    }
    auto started = job.get();
    ASSERT_FALSE(started) << refused;
    EXPECT_EQ(started.error().title, "Не удалось запустить программу");
    EXPECT_EQ(started.error().message, std::generic_category().message(EAGAIN));
    EXPECT_EQ(*starts, refused) << "no thread is started after the refusal";
    ASSERT_TRUE(fs::exists(pid_file));
    // The child whose pid was written is gone.
    EXPECT_FALSE(alive(std::stoi(test::read_file(pid_file)))) << refused;
  }
}

TEST(Process, RunsTheMachinesJava) {
  const auto java = test::find_on_path("java");
  if (!java) GTEST_SKIP() << "no java on PATH";
  auto outcome = run_process(piped(*java, {"-version"}), 30s, CancelToken(), 1 << 16);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->status.success());
  // java -version writes its version to standard error.
  EXPECT_THAT(outcome->err, ::testing::HasSubstr("version \""));
}

}  // namespace
}  // namespace vexa::platform

namespace {

// The setting that counts is LC_ALL, else LC_CTYPE, else LANG, an empty value counting as unset.
// When it names UTF-8 in either spelling nothing changes. Otherwise C.UTF-8 goes into LC_ALL if
// that is set, or into LC_CTYPE.
TEST(Utf8TextEnvironment, SetsTheCharacterTypeOnlyWhereTheLocaleIsNotUtf8) {
  using vexa::platform::EnvChange;
  using Env = std::map<std::string, std::string, std::less<>>;
  // Looks names up in env and lists each change, showing an unset value as <unset>.
  auto changes = [](const Env& env) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& c :
         vexa::platform::utf8_text_environment([&](std::string_view name) -> std::optional<std::string> {
           auto it = env.find(name);
           return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
         }))
      out.emplace_back(c.name, c.value.value_or("<unset>"));
    return out;
  };
  using Changes = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(changes({{"LANG", "ru_RU.UTF-8"}}), Changes{});
  EXPECT_EQ(changes({{"LC_ALL", "C.utf8"}, {"LANG", "C"}}), Changes{});
  EXPECT_EQ(changes({{"LC_CTYPE", "en_US.UTF-8"}, {"LANG", "C"}}), Changes{});
  EXPECT_EQ(changes({}), (Changes{{"LC_CTYPE", "C.UTF-8"}}));
  EXPECT_EQ(changes({{"LANG", "C"}}), (Changes{{"LC_CTYPE", "C.UTF-8"}}));
  // LC_ALL overrides the UTF-8 LANG, so it is LC_ALL that must change.
  EXPECT_EQ(changes({{"LC_ALL", "POSIX"}, {"LANG", "ru_RU.UTF-8"}}), (Changes{{"LC_ALL", "C.UTF-8"}}));
  EXPECT_EQ(changes({{"LC_ALL", ""}, {"LC_CTYPE", "ru_RU.KOI8-R"}}), (Changes{{"LC_CTYPE", "C.UTF-8"}}));
}

}  // namespace
