/*
 * Tests the Dispatcher on its own, with a few commands registered by hand rather than the full
 * set, and also the ResultDto envelope and the TaskExecutor it runs on. A call is first looked up
 * by its exact name. Then the command reads its arguments through required and optional. Only
 * after that does guarded check the caller label and run the work. Each stage answers in its own
 * shape: a rejected reply carrying plain text, the guard's ok:false envelope, or the command's own
 * envelope. Exceptions that escape a command, and worker threads the system refuses, both become
 * error envelopes and log lines.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>

#include "commands/dispatcher.h"
#include "commands/fake_app.h"
#include "log/logger.h"

namespace vexa {
namespace {

using testing::call;

// The exact bytes the guard answers for any caller label it refuses; it is compared whole, so
// every character of the wording and the member order matters.
constexpr const char* kGuardEnvelope = R"({"ok":false,"error":{"code":"unknown","title":"Неизвестный источник вызова",)"
                                       R"("message":"Команды разрешены только из главного окна лаунчера."}})";

class DispatcherTest : public ::testing::Test {
 protected:
  // AppState{} holds no services; the two commands below use none of them, so nothing else needs
  // to be set up.
  DispatcherTest() : dispatcher(executor, app, AppState{}) {
    dispatcher.add("app_info", [this](const CommandCall& c) -> Reply {
      ++runs;
      return c.guarded([] { return ResultDto::success(); });
    });
    dispatcher.add("pack_toggle_addon", [this](const CommandCall& c) -> Reply {
      // Arguments are read in a fixed order (packKey, count, note), and each failure is returned
      // at once, so the first bad argument in that order decides the rejection text.
      auto key = c.required<std::string>("packKey");
      if (!key) return key.error();
      auto count = c.required<std::uint32_t>("count");
      if (!count) return count.error();
      auto note = c.optional<std::string>("note");
      if (!note) return note.error();
      // runs only grows after every argument has been read, so a count of zero proves no call got
      // past argument reading.
      ++runs;
      return c.guarded([&] { return ResultDto::success({{"packKey", *key}, {"note", note->value_or("none")}}); });
    });
  }

  TaskExecutor executor;
  testing::FakeApp app;
  Dispatcher dispatcher;
  std::atomic<int> runs{0};
};

TEST_F(DispatcherTest, UnknownNamesAreRejectedWithTheNameAsSent) {
  // Each of these is unknown to this dispatcher: a case change, a trailing space, the empty name,
  // and settings_get, which exists only in the full command set; the name is echoed verbatim, so
  // "" yields two spaces in the text.
  for (std::string name : {"App_info", "app_info ", "", "nope", "settings_get"}) {
    auto reply = call(dispatcher, name);
    EXPECT_TRUE(reply.rejected) << name;
    EXPECT_EQ(reply.text, "Command " + name + " not found");
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(DispatcherTest, ArgumentsThatCannotBeReadRejectTheCallBeforeTheGuard) {
  struct Case {
    json::Value args;
    std::string text;
  };
  const std::string prefix = "invalid args `";
  // Covers a missing required key, null and a number where a string is required, a missing second
  // argument, -1 outside the unsigned range, the string "1" not coerced to a number, and a wrong
  // type for an optional argument.
  std::vector<Case> cases = {
      {json::Value::object(),
       "invalid args `packKey` for command `pack_toggle_addon`: command pack_toggle_addon missing required key "
       "packKey"},
      {{{"packKey", nullptr}, {"count", 1u}},
       "invalid args `packKey` for command `pack_toggle_addon`: ожидается строка, а не null"},
      {{{"packKey", 5}, {"count", 1u}},
       "invalid args `packKey` for command `pack_toggle_addon`: ожидается строка, а не целое число «5»"},
      {{{"packKey", "a"}},
       "invalid args `count` for command `pack_toggle_addon`: command pack_toggle_addon missing required key count"},
      {{{"packKey", "a"}, {"count", -1}},
       "invalid args `count` for command `pack_toggle_addon`: целое число «-1» вне допустимого диапазона, ожидается "
       "неотрицательное целое число"},
      {{{"packKey", "a"}, {"count", "1"}},
       "invalid args `count` for command `pack_toggle_addon`: ожидается неотрицательное целое число, а не строка "
       "«1»"},
      {{{"packKey", "a"}, {"count", 1u}, {"note", true}},
       "invalid args `note` for command `pack_toggle_addon`: ожидается строка, а не логическое значение «true»"},
  };
  for (const auto& c : cases) {
    // The label would fail the guard: a rejection shows the guard never ran.
    auto reply = call(dispatcher, "pack_toggle_addon", c.args, "other");
    EXPECT_TRUE(reply.rejected) << c.args.dump();
    EXPECT_EQ(reply.text, c.text);
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(DispatcherTest, OptionalArgumentAbsentOrNullMeansNotGiven) {
  auto absent = call(dispatcher, "pack_toggle_addon", {{"packKey", "k"}, {"count", 2u}});
  // A null optional reads as absent, and the unknown key "extra" is ignored rather than rejected,
  // so both replies are identical.
  auto null = call(dispatcher, "pack_toggle_addon", {{"packKey", "k"}, {"count", 2u}, {"note", nullptr}, {"extra", 1}});
  EXPECT_EQ(absent.text, R"({"ok":true,"value":{"packKey":"k","note":"none"}})");
  EXPECT_EQ(null.text, absent.text);
}

TEST_F(DispatcherTest, GuardRefusesEveryOtherLabelWithTheExactEnvelope) {
  // The label comparison is exact, so "Main", "MAIN", "main " and "" all fail. The refusal is a
  // normal envelope with rejected false, unlike an argument error.
  for (std::string label : {"other", "Main", "MAIN", "main ", ""}) {
    auto reply = call(dispatcher, "app_info", json::Value::object(), label);
    EXPECT_FALSE(reply.rejected);
    EXPECT_EQ(reply.text, kGuardEnvelope) << label;
  }
  EXPECT_EQ(call(dispatcher, "app_info").text, R"({"ok":true,"value":null})");
}

// A latch of two makes each call block until the other arrives; if the dispatcher ran commands one
// at a time, this test would hang instead of failing.
TEST_F(DispatcherTest, CommandsRunConcurrently) {
  std::latch both(2);
  dispatcher.add("wait_for_other", [&](const CommandCall&) -> Reply {
    both.arrive_and_wait();  // blocks until the second command arrives too
    return ResultDto::success(true);
  });
  auto first = std::async(std::launch::async, [&] { return call(dispatcher, "wait_for_other"); });
  auto second = call(dispatcher, "wait_for_other");
  EXPECT_EQ(second.text, R"({"ok":true,"value":true})");
  EXPECT_EQ(first.get().text, second.text);
}

// What escapes a command's work ends that command, not the process: the page gets the
// failure envelope, the log says what happened, and the next command answers.
TEST(DispatcherEscapes, AnExceptionFromACommandIsItsErrorAndALogLine) {
  TaskExecutor executor;
  testing::FakeApp app;
  AppState state;
  // A real Logger is given so the escaped exceptions have somewhere to be recorded and can be read
  // back below.
  state.service.logger = std::make_shared<Logger>(RedactionSources{});
  Dispatcher dispatcher(executor, app, state);
  dispatcher.add("pack_check", [](const CommandCall&) -> Reply { throw std::runtime_error("boom"); });
  // Throws a value that is not a std::exception; its log line uses the fixed wording for an
  // unknown exception instead of what().
  dispatcher.add("news_load", [](const CommandCall&) -> Reply { throw 42; });
  dispatcher.add("app_info", [](const CommandCall&) -> Reply { return ResultDto::success(true); });

  for (const std::string name : {"pack_check", "news_load"}) {
    auto reply = call(dispatcher, name);
    EXPECT_FALSE(reply.rejected);
    const auto envelope = json::Value::parse(reply.text);
    EXPECT_EQ(envelope["ok"], false) << reply.text;
    EXPECT_EQ(envelope["error"]["code"], "unknown") << reply.text;
    EXPECT_EQ(envelope["error"]["title"], "Внутренняя ошибка команды") << reply.text;
    // The error message names the failed command inside « », so it is searched for rather than
    // compared whole.
    EXPECT_NE(envelope["error"]["message"].get<std::string>().find("«" + name + "»"), std::string::npos);
  }
  // A later command still answers normally, which shows the escape did not break the dispatcher.
  EXPECT_EQ(call(dispatcher, "app_info").text, R"({"ok":true,"value":true})");
  std::vector<std::string> errors;
  for (const auto& e : state.service.logger->recent_log_entries())
    if (e.level == "error") errors.push_back(e.message);
  EXPECT_EQ(errors, (std::vector<std::string>{"Команда pack_check прервана исключением: boom",
                                              "Команда news_load прервана исключением: неизвестное исключение"}));
}

// The system refuses the thread a command needs: the call is answered with an error
// at once, never left without an answer.
TEST(DispatcherEscapes, ARefusedThreadIsTheCommandsError) {
  // A thread starter that always fails with resource_unavailable_try_again, so the executor can
  // never start a worker.
  const platform::ThreadStarter refused = [](std::function<void()>) -> platform::ThreadStart {
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  TaskExecutor executor(4, std::chrono::seconds(30), refused);
  testing::FakeApp app;
  AppState state;
  state.service.logger = std::make_shared<Logger>(RedactionSources{});
  Dispatcher dispatcher(executor, app, state);
  std::atomic<int> runs{0};
  dispatcher.add("app_info", [&](const CommandCall&) -> Reply {
    ++runs;
    return ResultDto::success(true);
  });
  auto reply = call(dispatcher, "app_info");
  const auto envelope = json::Value::parse(reply.text);
  EXPECT_EQ(envelope["error"]["title"], "Не удалось выполнить команду") << reply.text;
  // With no worker started, the command body never ran, yet the caller still got an error envelope
  // and a log line.
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(executor.worker_count(), 0u);
  ASSERT_FALSE(state.service.logger->recent_log_entries().empty());
  EXPECT_EQ(state.service.logger->recent_log_entries().back().message,
            "Не удалось запустить поток для команды app_info");
}

// Checks the envelope bytes: an empty optional becomes null, strings are escaped with their UTF-8
// kept, ErrorCode::disk_space is written as "disk-space", and the hint follows the message.
TEST(ResultDtoTest, EnvelopeBytes) {
  EXPECT_EQ(ResultDto::success().to_json(), R"({"ok":true,"value":null})");
  EXPECT_EQ(into_result_dto(Result<std::optional<std::string>>(std::nullopt)).to_json(), R"({"ok":true,"value":null})");
  EXPECT_EQ(into_result_dto(Result<bool>(false)).to_json(), R"({"ok":true,"value":false})");
  EXPECT_EQ(into_result_dto(Result<std::string>("C:\\игры \"x\"")).to_json(),
            R"({"ok":true,"value":"C:\\игры \"x\""})");
  auto err = with_hint(user_error(ErrorCode::disk_space, "Мало места", "Нужно 2 ГБ."), "Освободите место.");
  EXPECT_EQ(
      into_result_dto(Status(std::unexpected(err))).to_json(),
      R"({"ok":false,"error":{"code":"disk-space","title":"Мало места","message":"Нужно 2 ГБ.","hint":"Освободите место."}})");
  // A path that is not valid UTF-8 reaches the page with U+FFFD in place of the bad byte.
  EXPECT_EQ(into_result_dto(Result<std::string>(std::string("a\xff") + "b")).to_json(),
            "{\"ok\":true,\"value\":\"a\xEF\xBF\xBD"
            "b\"}");
}

TEST(TaskExecutorTest, WhatEscapesATaskIsReportedAndTheWorkerGoesOn) {
  TaskExecutor executor(1, std::chrono::seconds(10));
  std::mutex mutex;
  std::vector<std::string> reported;
  // The report callback can be called from a worker thread, so reported is guarded by the same
  // mutex the test takes before reading it.
  executor.set_escape_report([&](std::string_view what) {
    std::lock_guard lock(mutex);
    reported.emplace_back(what);
  });
  // The task throws. wait_idle_for then shows the executor recovered, and the next spawn shows the
  // worker still takes work.
  ASSERT_TRUE(executor.spawn([] { throw std::runtime_error("task failed"); }));
  ASSERT_TRUE(executor.wait_idle_for(std::chrono::seconds(5)));
  std::promise<void> next_ran;
  ASSERT_TRUE(executor.spawn([&] { next_ran.set_value(); }));
  EXPECT_EQ(next_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(executor.worker_count(), 1u) << "the same worker took the next task";
  std::lock_guard lock(mutex);
  EXPECT_EQ(reported, std::vector<std::string>{"task failed"});
}

TEST(TaskExecutorTest, ALongTaskDoesNotHoldUpTheNext) {
  TaskExecutor executor(0, std::chrono::seconds(10));
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> second_ran;
  // The first task blocks until release is set; the second must still run, so the executor starts
  // another worker, giving a count of two.
  ASSERT_TRUE(executor.spawn([released] { released.wait(); }));
  ASSERT_TRUE(executor.spawn([&] { second_ran.set_value(); }));
  EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(executor.worker_count(), 2u);
  // Releasing last lets the blocked worker finish, so the executor's teardown does not wait on it
  // forever.
  release.set_value();
}

}  // namespace
}  // namespace vexa
