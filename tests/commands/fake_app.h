/*
 * Test doubles for the window and the application host that commands run against. FakeWindow keeps
 * its state in public fields that a test sets or reads, and it appends one text per call to a
 * mutex-guarded action log. FakeApp hands out that one window for the label "main". It stores
 * every emitted event, dialog request and opened path, and it answers dialogs from a queue. A test
 * sets the fields, runs commands, then reads the records; take_actions drains the window log. The
 * call helper turns the dispatcher's callback reply into a blocking call through a promise.
 */
#pragma once
// An application host for tests: one window "main" that records what was done to it,
// events collected in order, and dialogs answered from a list.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/window.h"

namespace vexa::testing {

// Each mutator sets its flag before it records, so the state change holds even when a configured
// error makes the call fail.
class FakeWindow : public Window {
 public:
  std::string label() const override { return "main"; }
  WindowResult<void> minimize() override {
    minimized = true;
    // With minimize_error set the call fails with that text, yet minimized is already true and
    // "minimize" is still logged.
    return record("minimize", minimize_error);
  }
  WindowResult<void> unminimize() override {
    minimized = false;
    return record("unminimize");
  }
  WindowResult<void> maximize() override {
    maximized = true;
    return record("maximize");
  }
  WindowResult<void> unmaximize() override {
    maximized = false;
    return record("unmaximize");
  }
  WindowResult<void> show() override {
    visible = true;
    return record("show");
  }
  WindowResult<void> hide() override {
    visible = false;
    return record("hide");
  }
  WindowResult<void> set_focus() override { return record("set_focus"); }
  // close changes no flag; with close_error set it logs "close" and then fails.
  WindowResult<void> close() override { return record("close", close_error); }
  // maximized is a plain bool read directly; the other three queries load atomics.
  WindowResult<bool> is_maximized() override { return maximized; }
  WindowResult<bool> is_maximizable() override { return maximizable.load(); }
  WindowResult<bool> is_minimized() override { return minimized.load(); }
  WindowResult<bool> is_visible() override { return visible.load(); }
  WindowResult<WindowTheme> theme() override {
    // theme_error fails the query with "no theme"; otherwise current_theme is returned, light
    // unless a test changes it.
    if (theme_error) return std::unexpected(std::string("no theme"));
    return current_theme;
  }
  // Resizability is only logged, as "resizable" or "fixed"; no field keeps it for a later query.
  WindowResult<void> set_resizable(bool v) override { return record(v ? "resizable" : "fixed"); }
  WindowResult<void> set_maximizable(bool v) override {
    maximizable = v;
    return record(v ? "maximizable" : "not-maximizable");
  }
  // Sizes are logged as width "x" height, or "none" for an empty optional, so clearing the minimum
  // logs "min none".
  WindowResult<void> set_min_size(std::optional<LogicalSize> s) override { return record("min " + text(s)); }
  WindowResult<void> set_max_size(std::optional<LogicalSize> s) override { return record("max " + text(s)); }
  WindowResult<void> set_size(LogicalSize s) override { return record("size " + text(s)); }
  // Returns area exactly as the test left it; left empty, the work area is reported as unknown.
  std::optional<LogicalSize> work_area() override { return area; }

  // Hands back the actions since the last call and leaves the log empty, so each check sees only
  // new calls.
  std::vector<std::string> take_actions() {
    std::lock_guard lock(mutex);
    return std::exchange(actions, {});
  }

  bool maximized = false;
  std::atomic<bool> minimized = false;
  std::atomic<bool> visible = true;
  std::atomic<bool> maximizable = false;  // set by the start-up tasks while a test polls it
  bool theme_error = false;
  WindowTheme current_theme = WindowTheme::light;
  std::optional<LogicalSize> area;  // the screen's work area; none: unknown
  std::optional<std::string> minimize_error;
  std::optional<std::string> close_error;

 private:
  static std::string text(std::optional<LogicalSize> s) {
    return s ? std::to_string(s->width) + "x" + std::to_string(s->height) : "none";
  }
  // Appends the action under the mutex and then fails with the given text if one is passed; the
  // action is logged either way.
  WindowResult<void> record(std::string action, const std::optional<std::string>& error = std::nullopt) {
    std::lock_guard lock(mutex);
    actions.push_back(std::move(action));
    if (error) return std::unexpected(*error);
    return {};
  }
  std::mutex mutex;
  std::vector<std::string> actions;
};

class FakeApp : public AppHandle {
 public:
  // Only the label "main" yields a window; any other label gets nullptr.
  std::shared_ptr<Window> window(std::string_view label) override { return label == "main" ? main : nullptr; }
  // Every emit succeeds and is stored with its payload in call order, so tests can read back the
  // sequence of events.
  bool emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
    return true;
  }
  void open_dialog(DialogRequest request, std::function<void(DialogAnswer)> answer) override {
    // chosen stays default-constructed when the answer queue is empty, so each dialog beyond the
    // queued answers gets an empty DialogAnswer.
    DialogAnswer chosen;
    {
      std::lock_guard lock(mutex);
      // The request is recorded and an answer popped under the lock, and a queued answer is used
      // up even when drop_dialogs is set. The callback runs only after the lock is released, so a
      // callback that emits or opens another dialog does not block on this non-recursive mutex.
      dialogs.push_back(request);
      if (!dialog_answers.empty()) {
        chosen = dialog_answers.front();
        dialog_answers.pop_front();
      }
    }
    if (drop_dialogs) return;  // the dialog ends without an answer
    answer(chosen);
  }
  void open_files_dialog(DialogRequest request, std::function<void(DialogAnswers)> answer) override {
    // Multi-file dialogs reuse the single-answer path: a present answer becomes a one-element
    // list, an empty one an empty list.
    open_dialog(std::move(request), [answer = std::move(answer)](DialogAnswer chosen) {
      answer(chosen ? DialogAnswers{*chosen} : DialogAnswers{});
    });
  }
  // Folders and URLs share the opened list in call order, and both calls always succeed.
  WindowResult<void> open_folder(const std::filesystem::path& folder) override {
    std::lock_guard lock(mutex);
    opened.push_back(folder.string());
    return {};
  }
  bool open_url(std::string_view url) override {
    std::lock_guard lock(mutex);
    opened.emplace_back(url);
    return true;
  }
  // Only stores the code and stops nothing, so tests read exit_code to see whether an exit was
  // asked for.
  void request_exit(int code) override { exit_code = code; }

  std::shared_ptr<FakeWindow> main = std::make_shared<FakeWindow>();
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
  std::vector<DialogRequest> dialogs;
  std::deque<DialogAnswer> dialog_answers;
  bool drop_dialogs = false;
  std::vector<std::string> opened;
  std::optional<int> exit_code;
};

}  // namespace vexa::testing

#include <future>

#include "commands/dispatcher.h"

namespace vexa::testing {

// Dispatches one invocation and waits for its answer.
inline Reply call(const Dispatcher& dispatcher, std::string command, json::Value args = json::Value::object(),
                  std::string label = "main") {
  // The promise is set from the reply callback, which may run on another thread, and get() blocks
  // until then; if no reply ever comes, get() never returns.
  std::promise<Reply> promise;
  auto answer = promise.get_future();
  dispatcher.dispatch(Invocation{std::move(command), std::move(args), std::move(label)},
                      [&promise](Reply reply) { promise.set_value(std::move(reply)); });
  return answer.get();
}

}  // namespace vexa::testing
